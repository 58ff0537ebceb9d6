#include "selection_worker/protocol.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace larkwell::selection {
namespace {

// The lines a reader gives for what a writer sends and then closes: each line, then "<end>" or
// the failure text.
std::vector<std::string> read_all(const std::string& sent) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < sent.size()) {
      ssize_t n = ::write(fds[1], sent.data() + done, sent.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  std::vector<std::string> got;
  LineReader reader(fds[0]);
  for (;;) {
    auto line = reader.next_line();
    if (!line.ok()) {
      got.push_back(line.message());
      break;
    }
    if (!*line) {
      got.push_back("<end>");
      break;
    }
    got.push_back(**line);
  }
  ::close(fds[0]);  // a writer still sending after a failure now gets EPIPE and stops
  writer.join();
  return got;
}

TEST(SelectionProtocol, LineFraming) {
  const std::string longest(kMaxLineBytes - 1, 'a');
  EXPECT_EQ(read_all(""), std::vector<std::string>{"<end>"});
  EXPECT_EQ(read_all("a\nbc\n"), (std::vector<std::string>{"a\n", "bc\n", "<end>"}));
  EXPECT_EQ(read_all("\n"), (std::vector<std::string>{"\n", "<end>"}));
  EXPECT_EQ(read_all("a\nbc"), (std::vector<std::string>{"a\n", "取词消息不完整"}));
  EXPECT_EQ(read_all(longest + "\n"), (std::vector<std::string>{longest + "\n", "<end>"}));
  EXPECT_EQ(read_all(longest + "a\n"), std::vector<std::string>{"取词消息超过限制"});
  EXPECT_EQ(read_all(longest + "aa"), std::vector<std::string>{"取词消息超过限制"});
  EXPECT_EQ(read_all("{\"text\":\"\xE4\xB8\"}\n"), std::vector<std::string>{"取词消息编码无效"});
  EXPECT_EQ(read_all("ok\n\xFF\n"), (std::vector<std::string>{"ok\n", "取词消息编码无效"}));
}

TEST(SelectionProtocol, StopDescriptorEndsTheStreamButNotWhatWasSent) {
  int data[2], stop[2];
  ASSERT_EQ(::pipe(data), 0);
  ASSERT_EQ(::pipe(stop), 0);
  ASSERT_EQ(::write(data[1], "x\n", 2), 2);
  ::close(stop[1]);  // the stop descriptor hangs up
  LineReader reader(data[0], stop[0]);
  auto first = reader.next_line();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->value_or("<end>"), "x\n");
  auto second = reader.next_line();
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->has_value());
  for (int fd : {data[0], data[1], stop[0]}) ::close(fd);
}

TEST(SelectionProtocol, WritesEveryVariantCompactly) {
  TraceInfo info{TraceCode::capture_result, 7, "gedit", 12, -2, 5, 4};
  struct Case {
    Event event;
    const char* text;
  };
  const Case cases[] = {
      {Event::diagnostic(3, info),
       R"({"kind":"diagnostic","version":1,"epoch":3,"info":{"code":"capture_result","id":7,"app":"gedit","elapsed_ms":12,"result":-2,"reason":5,"stage":4}})"},
      {Event::simple(EventKind::ready, 3), R"({"kind":"ready","version":1,"epoch":3})"},
      {Event::pointer(18446744073709551615u, 9),
       R"({"kind":"pointer","version":1,"epoch":18446744073709551615,"id":9})"},
      {Event::selection(1, {5, "选中\n\"文字\"", "gedit", {-10, 2, 30, 40}, true}),
       R"({"kind":"selection","version":1,"epoch":1,"capture":{"id":5,"text":"选中\n\"文字\"","app":"gedit","rect":[-10,2,30,40],"exact":true}})"},
      {Event::status(2, "hook_failed"), R"({"kind":"status","version":1,"epoch":2,"code":"hook_failed"})"},
      {Event::simple(EventKind::stopped, 0), R"({"kind":"stopped","version":1,"epoch":0})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_event(c.event), c.text);
    auto back = decode_event(std::string(c.text) + "\n");
    ASSERT_TRUE(back.ok()) << c.text << ": " << back.message();
    EXPECT_EQ(*back, c.event) << c.text;
  }
}

TEST(SelectionProtocol, DecodingLines) {
  struct Case {
    const char* line;
    bool decodes;
  };
  const Case cases[] = {
      {R"({"version":1,"epoch":3,"kind":"ready"})", true},
      {R"({"kind":"pointer","version":1,"epoch":3,"id":1,"extra":{"a":[1,{"b":null}]},"extra":2})", true},
      {" {\"kind\":\"stopped\",\"version\":1,\"epoch\":0} \r\n", true},
      {"\n", false},
      {"", false},
      {R"({"version":1,"epoch":3})", false},
      {R"({"kind":"ready","kind":"ready","version":1,"epoch":3})", false},
      {R"({"kind":"readied","version":1,"epoch":3})", false},
      {R"({"kind":"ready","version":1})", false},
      {R"({"kind":"ready","version":1,"epoch":3,"epoch":3})", false},
      {R"({"kind":"ready","version":4294967296,"epoch":3})", false},
      {R"({"kind":"ready","version":1,"epoch":-1})", false},
      {R"({"kind":"ready","version":1,"epoch":1.0})", false},
      {R"({"kind":"pointer","version":1,"epoch":3,"id":null})", false},
      {R"({"kind":"pointer","version":1,"epoch":3})", false},
      {R"({"kind":"status","version":1,"epoch":3,"code":5})", false},
      {R"({"kind":"ready","version":1,"epoch":3} x)", false},
      {R"(["ready",1,3])", false},
      {R"({"kind":"diagnostic","version":1,"epoch":3,"info":{"code":"nope","id":0,"app":"","elapsed_ms":0,"result":0,"reason":0,"stage":0}})",
       false},
      {R"({"kind":"diagnostic","version":1,"epoch":3,"info":{"code":"ready","id":0,"app":"","elapsed_ms":0,"result":2147483648,"reason":0,"stage":0}})",
       false},
      {R"({"kind":"diagnostic","version":1,"epoch":3,"info":{"code":"ready","id":0,"app":"","elapsed_ms":0,"result":0,"reason":0}})",
       false},
      {R"({"kind":"selection","version":1,"epoch":3,"capture":{"id":1,"text":"a","app":"x","rect":[0,0,1],"exact":false}})",
       false},
      {R"({"kind":"selection","version":1,"epoch":3,"capture":{"id":1,"text":"a","app":"x","rect":[0,0,1,1],"exact":0}})",
       false},
      {R"({"kind":"selection","version":1,"epoch":3,"capture":[1,"a","x",[0,0,1,1],false]})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_event(c.line).ok(), c.decodes) << c.line;
}

TEST(SelectionProtocol, AcceptingEvents) {
  auto selection = [](std::string text, std::string app, std::array<std::int32_t, 4> rect) {
    return Event::selection(4, {1, std::move(text), std::move(app), rect, false});
  };
  auto diagnostic = [](std::string app, std::uint64_t elapsed) {
    return Event::diagnostic(4, {TraceCode::capture_result, 1, std::move(app), elapsed, 1, 0, 0});
  };
  std::string bmp_heavy;
  for (int i = 0; i < 8191; ++i) bmp_heavy += "😀";
  Event old_version = Event::simple(EventKind::ready, 4);
  old_version.version = 2;
  struct Case {
    const char* name;
    Event event;
    bool accepted;
  };
  const Case cases[] = {
      {"ready", Event::simple(EventKind::ready, 4), true},
      {"version 2", old_version, false},
      {"older epoch", Event::simple(EventKind::ready, 3), false},
      {"selection", selection("文字", "gedit", {0, 0, 1, 1}), true},
      {"white text", selection(" \r\n\u3000", "gedit", {0, 0, 1, 1}), false},
      {"16384 units", selection(std::string(16384, 'a'), "gedit", {0, 0, 1, 1}), true},
      {"16385 units", selection(std::string(16385, 'a'), "gedit", {0, 0, 1, 1}), false},
      {"16384 units with pairs", selection(bmp_heavy + "ab", "gedit", {0, 0, 1, 1}), true},
      {"16385 units with pairs", selection(bmp_heavy + "abc", "gedit", {0, 0, 1, 1}), false},
      {"app 120 bytes", selection("a", std::string(120, 'x'), {0, 0, 1, 1}), true},
      {"app 121 bytes", selection("a", std::string(121, 'x'), {0, 0, 1, 1}), false},
      {"app with a solidus", selection("a", "a/b", {0, 0, 1, 1}), true},
      {"zero width", selection("a", "x", {5, 0, 5, 1}), false},
      {"zero height", selection("a", "x", {0, 5, 1, 5}), false},
      {"negative corners", selection("a", "x", {-5, -5, -4, -4}), true},
      {"diagnostic", diagnostic("gedit", 600000), true},
      {"elapsed 600001", diagnostic("gedit", 600001), false},
      {"app with a solidus", diagnostic("a/b", 0), false},
      {"app with a colon", diagnostic("c:", 0), false},
      {"app with a backslash", diagnostic("a\\b", 0), false},
      {"app with a quotation mark", diagnostic("a\"", 0), false},
      {"app with a tab", diagnostic("a\tb", 0), false},
      {"app with U+0085", diagnostic("a\u0085", 0), false},
      {"app with U+00A0", diagnostic("a\u00A0", 0), true},
      {"diagnostic app 121 bytes", diagnostic(std::string(121, 'x'), 0), false},
      {"status 64 bytes", Event::status(4, std::string(64, 'c')), true},
      {"status 65 bytes", Event::status(4, std::string(65, 'c')), false},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_worker_event(c.event, 4), c.accepted) << c.name;
}

TEST(SelectionProtocol, StatusCodes) {
  struct Case {
    const char* code;
    std::int32_t reason;
    const char* text;
  };
  const Case cases[] = {
      {"listener_conflict", 1, "另一个划词测试版正在监听，请先退出旧测试版"},
      {"hook_failed", 2, "系统未能开启划词监听"},
      {"native_load_failed", 3, "划词组件未能启动，可关闭后重新开启"},
      {"native_symbols_missing", 4, "划词组件未能启动，可关闭后重新开启"},
      {"native_initialize_failed", 5, "划词组件未能启动，可关闭后重新开启"},
      {"dpi_initialize_failed", 6, "系统未能初始化划词屏幕坐标"},
      {"something_else", 0, "划词组件未能启动，可关闭后重新开启"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(status_code_reason(c.code), c.reason) << c.code;
    EXPECT_EQ(status_code_text(c.code), c.text) << c.code;
  }
  for (std::size_t i = 0; i < kTraceCodeCount; ++i) {
    auto code = static_cast<TraceCode>(i);
    EXPECT_EQ(parse_trace_code(trace_code_name(code)), code);
  }
  EXPECT_EQ(trace_code_name(TraceCode::stopped), "stopped");
  EXPECT_EQ(trace_code_name(TraceCode::owned_hit), "owned_hit");
}

}  // namespace
}  // namespace larkwell::selection
