#pragma once
// The text of a screenshot as OCR read it: its lines from top to bottom, white space between
// Chinese characters removed and every other run of white space made one space. The text then goes
// to the AI extraction as OCR text.

#include <string>
#include <vector>

namespace larkwell {

struct OcrLine {
  std::string text;
  float top = 0;  // upper edge of the line's box, in picture pixels, growing downwards
  float bottom = 0;
  float left = 0;
  float right = 0;
};

// Takes the lines over (they are reordered and rewritten); the assembled text, possibly empty.
std::string extract_task_locally(std::vector<OcrLine> lines);

}  // namespace larkwell
