#pragma once
// A pull page too large to hold, read as it arrives: every member of the page is kept but the
// list of tasks, whose elements are only counted, so that the cursor, the page's flags and the
// number of tasks it held are known without holding the tasks that made it too large. The page
// may be an object (the member `tasks`) or the array form of the record (its fourth element).
// The skim follows strings, escapes and nesting only; the reading of what it kept checks the rest.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "official/official_client.h"

namespace larkwell {

class PageSkim : public AnswerFilter {
 public:
  // `cap`: the most bytes kept of the page's other members.
  explicit PageSkim(std::size_t cap) : cap_(cap) {}

  // False once the kept part passes the cap or the text cannot be a page (a second value after
  // the first, a stray closing bracket): nothing more need be read.
  bool take(std::string_view bytes) override;
  // The page with an empty task list in place of the one it held, once the whole text was taken;
  // empty when the text ended inside a value.
  std::string text() const override;
  // The elements the task list held.
  std::uint64_t skipped_tasks() const { return skipped_; }
  bool over_cap() const override { return over_cap_; }

 private:
  bool take_byte(char c);
  bool keep(char c);
  bool skip_byte(char c);

  std::size_t cap_;
  std::string kept_;
  bool over_cap_ = false;
  bool failed_ = false;
  // Where the skim stands in the text kept.
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  bool done_ = false;  // the top value has closed
  char top_ = 0;       // '{' or '[' once the page has begun
  // At the page's own level: the next string is a member name (object form); the element index
  // (array form); the name being read; the tasks' value comes next.
  bool expect_name_ = false;
  bool reading_name_ = false;
  std::string name_;
  std::size_t element_ = 0;
  bool element_pending_ = false;  // at the page's level, the next value begins an element
  bool tasks_next_ = false;
  // Inside the skipped list: its nesting, strings, and whether an element began since the last
  // separator.
  bool skipping_ = false;
  int skip_depth_ = 0;
  bool skip_in_string_ = false;
  bool skip_escaped_ = false;
  bool skip_element_open_ = false;
  std::uint64_t skipped_ = 0;
};

}  // namespace larkwell
