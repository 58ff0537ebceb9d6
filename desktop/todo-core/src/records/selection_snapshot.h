#pragma once
// What the selection windows' published record holds beside the capture: the receipt shown after a
// save or an append from the card, and the read-aloud in progress.

#include <array>
#include <cstdint>
#include <string>

namespace larkwell {

using SelectionRect = std::array<std::int32_t, 4>;  // left, top, right, bottom in screen pixels

// The confirmation shown beside the selection after a save or an append from the card.
struct SelectionReceipt {
  std::string text;
  std::uint64_t id = 0;  // never 0
  SelectionRect rect{};
};

// One read-aloud: what the toolbar page plays and reports on.
struct SpeechStatus {
  std::uint64_t id = 0;  // never 0
  std::uint64_t epoch = 0;
  std::uint64_t capture_id = 0;
  bool translated = false;
  std::string text;
  bool paused = false;
  std::string phase;  // "loading", "playing", "paused" or "error"
  std::string voice;
  SelectionRect rect{};

  bool operator==(const SpeechStatus&) const = default;
};

}  // namespace larkwell
