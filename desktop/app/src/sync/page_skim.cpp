#include "sync/page_skim.h"

namespace larkwell {
namespace {

bool white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The task list's place in the array form of a page (workflow, repeat and steps versions first).
constexpr std::size_t kTasksElement = 3;

}  // namespace

bool PageSkim::take(std::string_view bytes) {
  if (failed_) return false;
  for (char c : bytes) {
    if (!take_byte(c)) {
      failed_ = true;
      return false;
    }
  }
  return true;
}

std::string PageSkim::text() const {
  if (failed_ || !done_ || skipping_ || in_string_) return std::string();
  return kept_;
}

bool PageSkim::keep(char c) {
  if (kept_.size() >= cap_) {
    over_cap_ = true;
    return false;
  }
  kept_ += c;
  return true;
}

bool PageSkim::skip_byte(char c) {
  if (skip_in_string_) {
    if (skip_escaped_)
      skip_escaped_ = false;
    else if (c == '\\')
      skip_escaped_ = true;
    else if (c == '"')
      skip_in_string_ = false;
    return true;
  }
  if (white_space(c)) return true;
  if (skip_depth_ == 1 && !skip_element_open_ && c != ']' && c != ',') {
    ++skipped_;
    skip_element_open_ = true;
  }
  switch (c) {
    case '"':
      skip_in_string_ = true;
      break;
    case '{':
    case '[':
      ++skip_depth_;
      break;
    case '}':
    case ']':
      if (--skip_depth_ == 0) skipping_ = false;
      break;
    case ',':
      if (skip_depth_ == 1) skip_element_open_ = false;
      break;
    default:
      break;
  }
  return true;
}

bool PageSkim::take_byte(char c) {
  if (skipping_) return skip_byte(c);
  if (in_string_) {
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      in_string_ = false;
      reading_name_ = false;
      return keep(c);
    }
    if (reading_name_) name_ += c;
    return keep(c);
  }
  if (white_space(c)) return keep(c);
  if (done_) return false;  // a second value after the page
  if (depth_ == 0 && c != '{' && c != '[') return false;

  // The value of the page's task list: kept as an empty list, its elements only counted.
  bool tasks_start = false;
  if (tasks_next_) {
    tasks_next_ = false;
    tasks_start = true;
  }
  if (depth_ == 1 && top_ == '[' && element_pending_ && c != ']') {
    element_pending_ = false;
    tasks_start = element_ == kTasksElement;
  }
  if (tasks_start && c == '[') {
    skipping_ = true;
    skip_depth_ = 1;
    skip_element_open_ = false;
    return keep('[') && keep(']');
  }

  switch (c) {
    case '"':
      in_string_ = true;
      if (depth_ == 1 && top_ == '{' && expect_name_) {
        expect_name_ = false;
        reading_name_ = true;
        name_.clear();
      }
      break;
    case '{':
    case '[':
      if (depth_ == 0) {
        top_ = c;
        expect_name_ = c == '{';
        element_pending_ = c == '[';
        element_ = 0;
      }
      ++depth_;
      break;
    case '}':
    case ']':
      if (depth_ == 0) return false;
      if (--depth_ == 0) done_ = true;
      break;
    case ',':
      if (depth_ == 1) {
        if (top_ == '{') {
          expect_name_ = true;
        } else {
          ++element_;
          element_pending_ = true;
        }
      }
      break;
    case ':':
      if (depth_ == 1 && top_ == '{' && name_ == "tasks") tasks_next_ = true;
      break;
    default:
      break;
  }
  return keep(c);
}

}  // namespace larkwell
