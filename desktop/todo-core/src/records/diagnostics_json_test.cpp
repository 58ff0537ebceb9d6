#include "records/diagnostics_json.h"

#include <gtest/gtest.h>

#include "json/command_args.h"
#include "json/reader.h"
#include "json/writer.h"

namespace larkwell::diagnostics {
namespace {

// A case that reads (expected empty) or fails with a message that contains `expected`.
struct DiagnosticsCase {
  const char* json;
  const char* expected = "";
};

template <class Read>
void expect_cases(const std::vector<DiagnosticsCase>& cases, Read&& read) {
  for (const DiagnosticsCase& c : cases) {
    auto value = json::parse_strict(c.json, json::RepeatedMembers::keep_all);
    ASSERT_TRUE(value.ok()) << c.json << ": " << value.message();
    auto result = read(*value);
    if (*c.expected == '\0') {
      EXPECT_TRUE(result.ok()) << c.json << ": " << result.message();
    } else if (result.ok()) {
      ADD_FAILURE() << c.json << " read, expected: " << c.expected;
    } else {
      EXPECT_NE(result.message().find(c.expected), std::string::npos) << c.json << ": " << result.message();
    }
  }
}

Detail read_detail(const char* json) {
  auto value = json::parse_strict(json);
  EXPECT_TRUE(value.ok()) << json;
  auto detail = parse_diagnostic_detail_json(*value);
  EXPECT_TRUE(detail.ok()) << json << ": " << detail.message();
  return detail.ok() ? *detail : Detail{};
}

TEST(DiagnosticsEnums, TextsReadBackAndTheReadingIsExact) {
  EXPECT_EQ(std::size(os_kind_texts) + std::size(cpu_arch_texts) + std::size(font_family_texts), 12u);
  const auto round_trip = [](auto value) {
    using E = decltype(value);
    auto read = enum_from_content<E>(json::Value(std::string(text_of(value))));
    return read.ok() && *read == value;
  };
  EXPECT_TRUE(round_trip(OsKind::linux_os));
  EXPECT_TRUE(round_trip(CpuArch::aarch64));
  EXPECT_TRUE(round_trip(FloatingReportReason::export_));
  EXPECT_TRUE(round_trip(LaunchFailureClass::path_too_long));
  EXPECT_TRUE(round_trip(ClientDiagnosticReason::floating_sync_error));
  EXPECT_TRUE(round_trip(SmartArrangeSource::byok));
  EXPECT_TRUE(round_trip(ErrorCode::balance));
  EXPECT_TRUE(round_trip(OperationKind::feedback_send));
  EXPECT_EQ(text_of(FontFamily::microsoft_yahei), "microsoft-yahei");
  EXPECT_EQ(text_of(OsKind::linux_os), "linux");

  // The alias reads as the written text and is never written.
  auto arch = enum_from_content<CpuArch>(json::Value("x86-64"));
  ASSERT_TRUE(arch.ok());
  EXPECT_EQ(*arch, CpuArch::x86_64);
  EXPECT_EQ(text_of(*arch), "x86_64");
  auto bad_arch = enum_from_content<CpuArch>(json::Value("amd64"));
  ASSERT_FALSE(bad_arch.ok());
  EXPECT_EQ(bad_arch.message(),
            "unknown variant `amd64`, expected one of `x86-64`, `x86_64`, `aarch64`, `x86`, `other`");

  expect_cases(
      {
          {R"("quick")"},
          {R"({"workbench":null})"},
          {R"({"workbench":{}})"},
          {R"("Quick")", "unknown variant `Quick`, expected `quick` or `workbench`"},
          {R"("QUICK")", "unknown variant"},
          {R"("quick ")", "unknown variant"},
          {R"({"quick":true})", "invalid type: boolean `true`, expected unit"},
          {R"({})", "expected map with a single key"},
          {R"({"quick":null,"workbench":null})", "expected map with a single key"},
          {"0", "invalid type: integer `0`, expected string or map"},
          {"null", "invalid type: null"},
      },
      [](const json::Value& v) { return enum_from_content<DisplayMode>(v); });
  // A command argument takes null only after the name.
  EXPECT_FALSE(
      enum_from_content<Docked>(*json::parse_strict(R"({"left":{}})"), json::EnumPayload::null_only).ok());

  EXPECT_EQ(key_name(OperationStage::persist), "Persist");
  EXPECT_EQ(key_name(ErrorCode::response_too_large), "ResponseTooLarge");
  EXPECT_EQ(key_name(OperationKind::task_save), "TaskSave");
  EXPECT_EQ(key_name(FloatingReportReason::style_corrected), "StyleCorrected");
  EXPECT_EQ(key_name(DiagnosticSurface::main), "Main");
  // Different launch contexts give different keys.
  UpdateLaunchContext a{5, LaunchFailureClass::not_found, false, true};
  UpdateLaunchContext b = a;
  b.os_error_code.reset();
  UpdateLaunchContext c = a;
  c.app_only = true;
  EXPECT_NE(update_launch_key(a), update_launch_key(b));
  EXPECT_NE(update_launch_key(a), update_launch_key(c));
  EXPECT_EQ(update_launch_key(a), update_launch_key(UpdateLaunchContext{a}));
}

TEST(DiagnosticsDetail, OperationVariant) {
  const Detail first = read_detail(
      R"({"kind":"operation","operation":"sync","stage":"pull","outcome":"failed","errorCode":"network","requestId":null,"durationMs":1200})");
  const Detail last = read_detail(
      R"({"operation":"sync","stage":"pull","outcome":"failed","errorCode":"network","requestId":null,"durationMs":1200,"kind":"operation"})");
  const Detail array = read_detail(R"(["operation","sync","pull","failed","network",null,1200])");
  EXPECT_EQ(first, last);
  EXPECT_EQ(first, array);
  const auto& op = std::get<OperationDetail>(first);
  EXPECT_EQ(op.operation, OperationKind::sync);
  EXPECT_EQ(op.error_code, ErrorCode::network);
  EXPECT_FALSE(op.request_id.has_value());
  EXPECT_EQ(op.duration_ms, 1200u);
  EXPECT_FALSE(op.update_launch.has_value());

  const char* base = R"("kind":"operation","operation":"update-install","stage":"launch","outcome":"failed")";
  auto with = [&](const char* rest) { return "{" + std::string(base) + rest + "}"; };
  const std::string cases_text[] = {
      with(R"(,"errorCode":null,"requestId":null,"durationMs":null)"),
      with(R"(,"requestId":null,"durationMs":null)"),
      with(R"(,"errorCode":null,"durationMs":null)"),
      with(R"(,"errorCode":null,"requestId":null)"),
      with(
          R"(,"errorCode":"launch-failed","requestId":"r","durationMs":1500,"updateLaunch":{"osErrorCode":5,"failureClass":"permission-denied","appOnly":false,"existingInstall":true})"),
      with(R"(,"errorCode":null,"requestId":null,"durationMs":null,"updateLaunch":null)"),
      with(R"(,"errorCode":null,"requestId":null,"durationMs":1500.0)"),
      with(R"(,"errorCode":null,"requestId":null,"durationMs":-1)"),
      with(R"(,"errorCode":"not-a-code","requestId":null,"durationMs":null)"),
      with(R"(,"errorCode":null,"requestId":null,"durationMs":null,"note":1)"),
      with(R"(,"errorCode":null,"requestId":null,"durationMs":null,"errorCode":null)"),
  };
  std::vector<DiagnosticsCase> cases = {
      {cases_text[0].c_str()},
      {cases_text[1].c_str(), "missing field `errorCode`"},
      {cases_text[2].c_str(), "missing field `requestId`"},
      {cases_text[3].c_str(), "missing field `durationMs`"},
      {cases_text[4].c_str()},
      {cases_text[5].c_str(), "invalid type: null, expected struct UpdateLaunchContext"},
      {cases_text[6].c_str(), "invalid type: floating point"},
      {cases_text[7].c_str(), "invalid value: integer `-1`"},
      {cases_text[8].c_str(), "unknown variant `not-a-code`"},
      {cases_text[9].c_str(), "unknown field `note`, expected one of `operation`, `stage`"},
      {cases_text[10].c_str(), "duplicate field `errorCode`"},
      {R"({"kind":"Operation"})",
       "unknown variant `Operation`, expected one of `environment`, `client`, `floating`, `runtime`, "
       "`operation`"},
      {R"({"kind":4})", "invalid type: integer `4`"},
      {R"({"operation":"sync"})", "missing field `kind`"},
      {R"({"kind":"runtime","kind":"runtime","snapshot":null})", "duplicate field `kind`"},
      {R"([])", "invalid length 0"},
      {R"("operation")", "expected internally tagged enum Detail"},
      {"7", "expected internally tagged enum Detail"},
      {R"(["operation","sync","pull"])",
       "invalid length 2, expected struct variant Detail::Operation with 7 elements"},
      {R"(["operation","sync","pull","failed",null,null,null,[null,"not-found"]])",
       "invalid length 2, expected struct UpdateLaunchContext with 4 elements"},
      {R"(["operation","sync","pull","failed",null,null,null,[null,"not-found",false,false],1])",
       "invalid length 8, expected fewer elements in array"},
  };
  expect_cases(cases, parse_diagnostic_detail_json);

  const Detail launched = read_detail(cases_text[4].c_str());
  const auto& launch = std::get<OperationDetail>(launched).update_launch;
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(*launch, (UpdateLaunchContext{5, LaunchFailureClass::permission_denied, false, true}));
}

TEST(DiagnosticsDetail, UpdateLaunchContextWidths) {
  const auto launch = [](const char* os_error_code) {
    return std::string(R"({"failureClass":"other","appOnly":true,"existingInstall":false)") +
           (os_error_code ? std::string(R"(,"osErrorCode":)") + os_error_code : "") + "}";
  };
  const std::string texts[] = {launch("0"),          launch("4294967295"), launch("null"), launch("-5"),
                               launch("4294967296"), launch("5.0"),        launch(nullptr)};
  const auto read = [](const json::Value& v) {
    json::Value detail = json::Value::object();
    detail["kind"] = "operation";
    detail["operation"] = "update-install";
    detail["stage"] = "launch";
    detail["outcome"] = "failed";
    detail["errorCode"] = "launch-failed";
    detail["requestId"] = nullptr;
    detail["durationMs"] = nullptr;
    detail["updateLaunch"] = v;
    return parse_diagnostic_detail_json(detail);
  };
  expect_cases(
      {
          {texts[0].c_str()},
          {texts[1].c_str()},
          {texts[2].c_str()},
          {texts[3].c_str(), "invalid value: integer `-5`"},
          {texts[4].c_str(), "invalid value: integer `4294967296`"},
          {texts[5].c_str(), "invalid type: floating point"},
          {texts[6].c_str(), "missing field `osErrorCode`"},
          {R"({"osErrorCode":1,"failureClass":"other","appOnly":null,"existingInstall":false})",
           "invalid type: null, expected a boolean"},
          {R"([null,"elevation-required",true,true])"},
      },
      read);
}

TEST(DiagnosticsDetail, FloatingVariant) {
  const char* snapshot =
      R"("cachedIgnore":true,"centerX":120,"centerY":80.5,"scale":1.25,"originX":-10,"originY":0,"width":64,"height":64,"pointerActive":false,"expanded":false,"styleRepairs":2,"styleFailures":0)";
  const auto floating = [&](const char* extra) {
    return std::string(R"({"kind":"floating","reason":"style-corrected","snapshot":{)") + snapshot + extra +
           "}}";
  };
  const Detail read = read_detail(floating("").c_str());
  const auto& f = std::get<FloatingDetail>(read);
  EXPECT_EQ(f.reason, FloatingReportReason::style_corrected);
  EXPECT_EQ(f.snapshot.center_x, 120.0);
  EXPECT_EQ(f.snapshot.origin_x, -10.0);
  EXPECT_FALSE(f.snapshot.actual_ignore.has_value());
  EXPECT_FALSE(f.snapshot.last_style_error.has_value());
  EXPECT_EQ(read_detail(floating(R"(,"actualIgnore":null,"lastStyleError":null)").c_str()), read);

  const std::string texts[] = {
      floating(R"(,"lastStyleError":5,"actualIgnore":false)"),
      floating(R"(,"lastStyleError":4294967296)"),
      floating(R"(,"extra":1)"),
      floating(R"(,"cachedIgnore":true)"),
  };
  expect_cases(
      {
          {texts[0].c_str()},
          {texts[1].c_str(), "invalid value: integer `4294967296`"},
          {texts[2].c_str(), "unknown field `extra`, expected one of `actualIgnore`, `cachedIgnore`"},
          {texts[3].c_str(), "duplicate field `cachedIgnore`"},
          {R"({"kind":"floating","reason":"export","snapshot":{"cachedIgnore":true,"centerX":null}})",
           "invalid type: null, expected f64"},
          {R"({"kind":"floating","reason":"export","snapshot":{"styleRepairs":2.0}})",
           "invalid type: floating point `2.0`, expected u64"},
          {R"({"kind":"floating","reason":"export","note":1})",
           "unknown field `note`, expected `reason` or `snapshot`"},
          {R"(["floating","geometry-failed",[null,false,1,2,1.5,0,0,64,64,false,true,0,0,null]])"},
          {R"(["floating","geometry-failed",[null,false,1,2,1.5,0,0,64,64,false,true,0,0]])",
           "invalid length 13, expected struct FloatingDiagnosticSnapshot with 14 elements"},
          {R"({"kind":"floating","reason":"Export","snapshot":null})", "unknown variant `Export`"},
      },
      parse_diagnostic_detail_json);
}

TEST(DiagnosticsDetail, RuntimeAndEnvironmentVariants) {
  const Detail none =
      read_detail(R"({"kind":"runtime","snapshot":{"settings":null,"main":null,"floating":null}})");
  EXPECT_EQ(std::get<RuntimeDetail>(none).snapshot, RuntimeSnapshot{});
  const Detail full = read_detail(
      R"({"kind":"runtime","snapshot":{"settings":{"floatingBallEnabled":true,"floatingBallSkin":"quibba","floatingBallEdgeHide":null,"floatingBallTalk":false,"floatingBallOpenOn":"click","syncEnabled":true,"smartArrangeEnabled":false,"smartArrangeSource":"byok","windowLevel":"top","pinnedToDesktop":null},"main":{"visible":true,"minimized":false,"focused":null,"maximized":false},"floating":[true]}})");
  const RuntimeSnapshot& s = std::get<RuntimeDetail>(full).snapshot;
  ASSERT_TRUE(s.settings && s.main && s.floating);
  EXPECT_EQ(s.settings->floating_ball_skin, FloatingBallSkin::quibba);
  EXPECT_EQ(s.settings->window_level, WindowLevel::top);
  EXPECT_EQ(s.settings->smart_arrange_source, SmartArrangeSource::byok);
  EXPECT_FALSE(s.settings->floating_ball_edge_hide.has_value());
  EXPECT_EQ(s.floating->visible, true);

  const char* settings_but_level =
      R"("floatingBallEnabled":null,"floatingBallSkin":null,"floatingBallEdgeHide":null,"floatingBallTalk":null,"floatingBallOpenOn":null,"syncEnabled":null,"smartArrangeEnabled":null,"smartArrangeSource":null,"pinnedToDesktop":null)";
  const auto runtime_settings = [&](const char* level) {
    return std::string(R"({"kind":"runtime","snapshot":{"main":null,"floating":null,"settings":{)") +
           settings_but_level + R"(,"windowLevel":)" + level + "}}}";
  };
  const std::string texts[] = {runtime_settings("null"), runtime_settings(R"("TOP")"), runtime_settings("1")};
  expect_cases(
      {
          {texts[0].c_str()},
          {texts[1].c_str(), "unknown variant `TOP`, expected `normal` or `top`"},
          {texts[2].c_str(), "invalid type: integer `1`, expected string or map"},
          {R"({"kind":"runtime","snapshot":{}})", "missing field `settings`"},
          {R"({"kind":"runtime","snapshot":{"settings":null,"main":{"visible":null,"minimized":null,"focused":null},"floating":null}})",
           "missing field `maximized`"},
          {R"({"kind":"runtime","snapshot":{"settings":null,"main":null,"floating":{"visible":true,"hidden":false}}})",
           "unknown field `hidden`, expected `visible`"},
          {R"({"kind":"runtime","snapshot":{"settings":null,"main":null,"floating":[]}})",
           "invalid length 0, expected struct FloatingVisibility with 1 element"},
          {R"({"kind":"runtime","snapshot":{"settings":null,"main":null,"floating":[true,false]}})",
           "invalid length 2, expected fewer elements in array"},
          {R"({"kind":"runtime","snapshot":{"settings":null,"main":null,"floating":null},"snapshot":null})",
           "duplicate field `snapshot`"},

          {R"({"kind":"environment","environment":{"appVersion":"0.2.17","os":"windows","arch":"x86-64"}})"},
          {R"({"kind":"environment","environment":{"appVersion":"","os":"linux","arch":"other","osVersion":null,"webviewVersion":null}})"},
          {R"({"kind":"environment","environment":{"appVersion":"1","os":null,"arch":"x86"}})",
           "invalid type: null, expected string or map"},
          {R"({"kind":"environment","environment":{"appVersion":"1","os":"macos"}})", "missing field `arch`"},
          {R"({"kind":"environment","environment":{"appVersion":"1","os":"Windows","arch":"x86"}})",
           "unknown variant `Windows`"},
          {R"(["environment",["1","windows",null,"aarch64",null]])"},
          {R"(["environment",["1","windows",null,"aarch64"]])",
           "invalid length 4, expected struct Environment with 5 elements"},
      },
      parse_diagnostic_detail_json);

  const Detail environment = read_detail(
      R"({"environment":{"webviewVersion":"120.0.2210.91","arch":"x86-64","os":"windows","appVersion":"0.2.17","osVersion":"10.0.22631"},"kind":"environment"})");
  EXPECT_EQ(std::get<EnvironmentDetail>(environment).environment,
            (Environment{"0.2.17", OsKind::windows, "10.0.22631", CpuArch::x86_64, "120.0.2210.91"}));
}

constexpr const char* kMinimalMetrics =
    R"({"sampleTarget":"root","fontFamily":"system","listMaskApplied":false,"fontFaceSetStatus":"loaded")";

TEST(DiagnosticsDetail, ClientVariant) {
  const auto client = [](const std::string& metrics_rest) {
    return std::string(R"({"kind":"client","input":{"reason":"startup","surface":"main","metrics":)") +
           kMinimalMetrics + metrics_rest + "}}}";
  };
  const Detail minimal = read_detail(client("").c_str());
  const ClientMetrics& m = std::get<ClientDetail>(minimal).input.metrics;
  ClientMetrics expected;
  expected.sample_target = SampleTarget::root;
  expected.font_family = FontFamily::system;
  expected.font_face_set_status = FontFaceStatus::loaded;
  EXPECT_EQ(m, expected);

  const std::string texts[] = {
      client(R"(,"uiState":null)"),
      client(R"(,"uiState":{"displayMode":"quick","docked":"none","dragging":null,"expanded":null})"),
      client(
          R"(,"uiState":{"displayMode":null,"docked":{"left":{}},"peekOut":null,"dragging":true,"expanded":null})"),
      client(R"(,"viewportWidth":1280,"fontFaceCheck":null)"),
      client(R"(,"viewportWidth":"1280")"),
      client(R"(,"listMaskApplied":null)"),
      client(R"(,"zoom":1)"),
  };
  expect_cases(
      {
          {texts[0].c_str(), "invalid type: null, expected struct UiState"},
          {texts[1].c_str(), "missing field `peekOut`"},
          {texts[2].c_str()},
          {texts[3].c_str()},
          {texts[4].c_str(), "invalid type: string \"1280\", expected f64"},
          {texts[5].c_str(), "duplicate field `listMaskApplied`"},
          {texts[6].c_str(), "unknown field `zoom`, expected one of `sampleTarget`, `dpr`"},
          {R"(["client",["state-change","floating",["floating-label",1,2,3,1,"misans",14,400,20,1,1,false,"loading",true]]])"},
          {R"(["client",["state-change","floating",["floating-label",1,2,3,1,"misans",14,400,20,1]]])",
           "invalid length 10, expected struct ClientMetrics with 15 elements"},
      },
      parse_diagnostic_detail_json);
  EXPECT_EQ(std::get<ClientDetail>(read_detail(texts[3].c_str())).input.metrics.viewport_width, 1280.0);
  const Detail docked = read_detail(texts[2].c_str());
  const auto& ui = std::get<ClientDetail>(docked).input.metrics.ui_state;
  ASSERT_TRUE(ui.has_value());
  EXPECT_EQ(ui->docked, Docked::left);
  EXPECT_FALSE(ui->display_mode.has_value());
}

// The front end's argument: members visited in sorted order, enumeration objects with null only.
TEST(ClientDiagnosticsArgument, DecodingAndComplaints) {
  constexpr const char* command = "larkwell_diagnostics_record_client";
  const auto decode = [&](const std::string& args) -> Result<ClientDiagnosticInput> {
    auto parsed = json::parse_command_args(args);
    if (!parsed.ok()) return std::move(parsed).error();
    return json::read_arg(*parsed, command, "input", read_client_diagnostic_input);
  };
  const auto input = [](const std::string& metrics,
                        const std::string& rest = R"(,"reason":"startup","surface":"main")") {
    return R"({"input":{"metrics":)" + metrics + rest + "}}";
  };
  const std::string minimal = std::string(kMinimalMetrics) + "}";
  const auto metrics = [](const std::string& rest) { return std::string(kMinimalMetrics) + rest + "}"; };
  const std::string fourteen =
      R"(["task-title",2,1280,720,1,"microsoft-yahei",14,400,20,1,0.9,true,"loaded",true])";

  auto read = decode(input(minimal));
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->reason, ClientDiagnosticReason::startup);
  EXPECT_FALSE(read->metrics.dpr || read->metrics.font_face_check || read->metrics.ui_state);
  EXPECT_EQ(decode(input(metrics(R"(,"dpr":2)")))->metrics.dpr, 2.0);
  EXPECT_EQ(decode(input(metrics(R"(,"dpr":2.0)")))->metrics.dpr, 2.0);
  // Ranges are the ring's business.
  EXPECT_TRUE(decode(input(metrics(R"(,"dpr":1000,"viewportWidth":-5)"))).ok());
  auto array = decode(R"({"input":["startup","main",)" + fourteen + "]}");
  ASSERT_TRUE(array.ok()) << array.message();
  EXPECT_EQ(array->metrics.configured_panel_opacity, 0.9);
  EXPECT_FALSE(array->metrics.ui_state.has_value());

  struct ArgCase {
    std::string args;
    std::string complaint;  // empty: reads
  };
  const std::string prefix = "invalid args `input` for command `larkwell_diagnostics_record_client`: ";
  const ArgCase cases[] = {
      {input(metrics(R"(,"uiState":null)")), "invalid type: null, expected struct UiState"},
      {input(metrics(R"(,"uiState":{"displayMode":null,"docked":null,"peekOut":null,"dragging":null})")),
       "missing field `expanded`"},
      {input(metrics(
           R"(,"uiState":{"displayMode":null,"docked":null,"peekOut":null,"dragging":null,"expanded":null})")),
       ""},
      {input(metrics(
           R"(,"uiState":{"displayMode":"Quick","docked":null,"peekOut":null,"dragging":null,"expanded":null})")),
       "unknown variant `Quick`, expected `quick` or `workbench`"},
      {input(metrics(R"(,"fontFaceCheck":null,"dpr":null)")), ""},
      {input(metrics(R"(,"listMaskApplied":null)")), "invalid type: null, expected a boolean"},
      {input(metrics(R"(,"dpr":"2")")), "invalid type: string \"2\", expected f64"},
      {input(minimal, R"(,"reason":"startup","surface":"Main")"),
       "unknown variant `Main`, expected one of `main`, `workspace`, `floating`"},
      {input(minimal, R"(,"reason":"sample_ready","surface":"main")"),
       "unknown variant `sample_ready`, expected one of `startup`, `sample-ready`, `font-loading-error`, "
       "`viewport-change`, `manual-export`, `floating-sync-error`, `state-change`"},
      {input(minimal, R"(,"reason":"startup","surface":{"main":null})"), ""},
      {input(minimal, R"(,"reason":"startup","surface":{"main":{}})"), "invalid type: map, expected unit"},
      {input(minimal, R"(,"reason":"startup","surface":{})"),
       "invalid value: map, expected map with a single key"},
      {input(minimal, R"(,"reason":"startup","surface":null)"), "invalid type: null, expected string or map"},
      {input(metrics(R"(,"zoom":1)")),
       "unknown field `zoom`, expected one of `sampleTarget`, `dpr`, `viewportWidth`, `viewportHeight`, "
       "`viewportScale`, "
       "`fontFamily`, `fontSize`, `fontWeight`, `lineHeight`, `effectiveOpacity`, `configuredPanelOpacity`, "
       "`listMaskApplied`, `fontFaceSetStatus`, `fontFaceCheck`, `uiState`"},
      // `metrics` comes before zzz in byte order; a bad member before a missing one.
      {input("7", R"(,"zzz":1,"reason":"startup","surface":"main")"),
       "invalid type: integer `7`, expected struct ClientMetrics"},
      {input(minimal, R"(,"surface":"nowhere")"),
       "unknown variant `nowhere`, expected one of `main`, `workspace`, `floating`"},
      {R"({"input":{}})", "missing field `reason`"},
      {R"({"input":{"reason":"startup","surface":"main","metrics":{}}})", "missing field `sampleTarget`"},
      {R"({"input":null})", "invalid type: null, expected struct ClientDiagnosticInput"},
      {R"({"input":["startup","main"]})",
       "invalid length 2, expected struct ClientDiagnosticInput with 3 elements"},
      {R"({"input":["startup","main",)" + fourteen + ",1]}",
       "invalid length 4, expected fewer elements in array"},
      {R"({"input":["startup","main",["root",1,1,1,1,"other",1,1,1,1,1,false,"loading"]]})",
       "invalid length 13, expected struct ClientMetrics with 15 elements"},
      {R"({})", "command larkwell_diagnostics_record_client missing required key input"},
  };
  for (const ArgCase& c : cases) {
    auto result = decode(c.args);
    if (c.complaint.empty()) {
      EXPECT_TRUE(result.ok()) << c.args << ": " << result.message();
    } else {
      ASSERT_FALSE(result.ok()) << c.args;
      EXPECT_EQ(result.message(), prefix + c.complaint) << c.args;
    }
  }
}

Report sample_report() {
  Report report;
  report.records.push_back(
      {1700000000000,
       Detail(OperationDetail{OperationKind::sync, OperationStage::pull, OperationOutcome::succeeded,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt})});
  report.records.push_back(
      {1700000000001,
       Detail(OperationDetail{OperationKind::update_install, OperationStage::launch, OperationOutcome::failed,
                              ErrorCode::launch_failed, "8c1f4f0e-3b1a-4c55-9a8e-2f5b1f6c7d8e", 250,
                              UpdateLaunchContext{std::nullopt, LaunchFailureClass::unknown, true, false}})});
  report.records.push_back({1700000000002, Detail(EnvironmentDetail{{"0.2.17", OsKind::windows, std::nullopt,
                                                                     CpuArch::x86_64, "120.0.1"}})});
  ClientDiagnosticInput input;
  input.reason = ClientDiagnosticReason::viewport_change;
  input.surface = DiagnosticSurface::floating;
  input.metrics.sample_target = SampleTarget::floating_label;
  input.metrics.dpr = 1.5;
  input.metrics.viewport_width = 1280;
  input.metrics.effective_opacity = 0.1;
  input.metrics.font_family = FontFamily::misans;
  input.metrics.list_mask_applied = true;
  input.metrics.font_face_check = false;
  input.metrics.ui_state = UiState{DisplayMode::workbench, Docked::none, std::nullopt, false, true};
  report.records.push_back({1700000000003, Detail(ClientDetail{input})});
  FloatingDiagnosticSnapshot floating;
  floating.actual_ignore = true;
  floating.center_x = 1e21;
  floating.scale = 1.25;
  floating.width = 64;
  floating.style_repairs = 18446744073709551615u;
  floating.last_style_error = 5;
  report.records.push_back({1700000000004, Detail(FloatingDetail{FloatingReportReason::export_, floating})});
  RuntimeSnapshot runtime;
  runtime.settings = RuntimeSettings{
      true,  FloatingBallSkin::classic,    std::nullopt,        false,       FloatingBallOpenOn::hover, true,
      false, SmartArrangeSource::official, WindowLevel::normal, std::nullopt};
  runtime.floating = FloatingVisibility{false};
  report.records.push_back({1700000000005, Detail(RuntimeDetail{runtime})});
  report.coverage = Coverage{1700000001000, 1699999990000, 11000, std::nullopt, "引号\"与\\反斜杠\n\x01"};
  return report;
}

TEST(DiagnosticsReport, WrittenPrettyAndReadBackUnchanged) {
  Report small;
  small.records.push_back({5, Detail(OperationDetail{OperationKind::task_save, OperationStage::persist,
                                                     OperationOutcome::succeeded, std::nullopt, std::nullopt,
                                                     std::nullopt, std::nullopt})});
  const std::string expected =
      "{\n"
      "  \"schemaVersion\": 1,\n"
      "  \"records\": [\n"
      "    {\n"
      "      \"recordedAtMs\": 5,\n"
      "      \"detail\": {\n"
      "        \"kind\": \"operation\",\n"
      "        \"operation\": \"task-save\",\n"
      "        \"stage\": \"persist\",\n"
      "        \"outcome\": \"succeeded\",\n"
      "        \"errorCode\": null,\n"
      "        \"requestId\": null,\n"
      "        \"durationMs\": null\n"
      "      }\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(write_diagnostics_report(small), expected);
  EXPECT_EQ(write_diagnostics_report(Report{}), "{\n  \"schemaVersion\": 1,\n  \"records\": []\n}");

  const Report report = sample_report();
  const std::string written = write_diagnostics_report(report);
  EXPECT_NE(written.find("\"centerX\": 1e21,"), std::string::npos);
  EXPECT_NE(written.find("\"viewportWidth\": 1280.0,"), std::string::npos);
  EXPECT_NE(written.find("\"effectiveOpacity\": 0.1,"), std::string::npos);
  EXPECT_NE(written.find("\"styleRepairs\": 18446744073709551615,"), std::string::npos);
  EXPECT_NE(written.find("\"buildId\": \"引号\\\"与\\\\反斜杠\\n\\u0001\""), std::string::npos);
  EXPECT_NE(written.find("\"truncated\": null,"), std::string::npos);
  EXPECT_NE(written.find("\"osVersion\": null,"), std::string::npos);
  EXPECT_NE(written.find("\"main\": null,"), std::string::npos);
  auto read = deserialize_diagnostic_report(written);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(*read, report);
  EXPECT_EQ(write_diagnostics_report(*read), written);
  // The compact form of the same tree reads the same.
  auto compact = deserialize_diagnostic_report(json::to_text(report_value(report)));
  ASSERT_TRUE(compact.ok()) << compact.message();
  EXPECT_EQ(*compact, report);
}

TEST(DiagnosticsReport, ReadingTheStoredFile) {
  const auto report = [](const std::string& members) { return "{" + members + "}"; };
  const std::string record =
      R"({"recordedAtMs":1,"detail":{"kind":"runtime","snapshot":{"settings":null,"main":null,"floating":null}}})";
  const std::string coverage =
      R"({"capturedAtMs":3,"startedAtMs":1,"uptimeMs":2,"truncated":false,"buildId":"abcdef1"})";
  const std::string many = [&] {
    std::string list = "[";
    for (int i = 0; i < 65; ++i) list += (i ? "," : "") + record;
    return list + "]";
  }();
  struct FileCase {
    std::string text;
    std::string expected;  // empty: reads; "?": fails, whatever the message
  };
  const FileCase cases[] = {
      {report(R"("records":[],"schemaVersion":1)"), ""},
      {R"([1,[]])", ""},
      {"[1,[]," + coverage + "]", ""},
      {report(R"("schemaVersion":1,"records":[],"coverage":null)"),
       "invalid type: null, expected struct Coverage"},
      {report(R"("schemaVersion":1,"records":)" + many), ""},
      {report(R"("schemaVersion":0,"records":[])"), ""},
      {report(R"("schemaVersion":255,"records":[])"), ""},
      {report(R"("schemaVersion":256,"records":[])"), "invalid value: integer `256`, expected u8"},
      {report(R"("schemaVersion":-1,"records":[])"), "invalid value"},
      {report(R"("schemaVersion":1.0,"records":[])"), "invalid type: floating point"},
      {report(R"("schemaVersion":"1","records":[])"), "invalid type: string"},
      {report(R"("schemaVersion":1,"records":null)"), "invalid type: null, expected a sequence"},
      {report(R"("schemaVersion":1)"), "missing field `records`"},
      {report(
           R"("schemaVersion":1,"records":[{"recordedAtMs":9007199254740992,"detail":["runtime",[null,null,null]]}])"),
       ""},
      {report(
           R"("schemaVersion":1,"records":[{"recordedAtMs":18446744073709551615,"detail":["runtime",[null,null,null]]}])"),
       ""},
      {report(
           R"("schemaVersion":1,"records":[{"recordedAtMs":18446744073709551616,"detail":["runtime",[null,null,null]]}])"),
       "invalid type: floating point"},
      {report(R"("schemaVersion":1,"records":[{"recordedAtMs":-0,"detail":["runtime",[null,null,null]]}])"),
       "invalid type: floating point"},
      {report(R"("schemaVersion":1,"records":[],"note":1)"),
       "unknown field `note`, expected one of `schemaVersion`, `records`, `coverage`"},
      {report(
           R"("schemaVersion":1,"records":[{"recordedAtMs":1,"note":1,"detail":["runtime",[null,null,null]]}])"),
       "unknown field `note`, expected `recordedAtMs` or `detail`"},
      {report(
           R"("schemaVersion":1,"records":[],"coverage":{"capturedAtMs":3,"startedAtMs":1,"uptimeMs":2,"truncated":null,"buildId":null,"note":1})"),
       "unknown field `note`"},
      {report(R"("schemaVersion":1,"schemaVersion":1,"records":[])"), "duplicate field `schemaVersion`"},
      {report(
           R"("schemaVersion":1,"records":[{"recordedAtMs":1,"recordedAtMs":1,"detail":["runtime",[null,null,null]]}])"),
       "duplicate field `recordedAtMs`"},
      {report(
           R"("schemaVersion":1,"records":[],"coverage":{"capturedAtMs":3,"startedAtMs":1,"uptimeMs":2,"truncated":null,"buildId":null})"),
       ""},
      {report(
           R"("schemaVersion":1,"records":[],"coverage":{"capturedAtMs":3,"startedAtMs":1,"uptimeMs":2,"buildId":null})"),
       "missing field `truncated`"},
      {report(
           R"("schemaVersion":1,"records":[],"coverage":{"capturedAtMs":3,"startedAtMs":1,"uptimeMs":2,"truncated":null})"),
       "missing field `buildId`"},
      {report(
           R"("schemaVersion":1,"records":[],"coverage":{"capturedAtMs":3,"startedAtMs":1,"uptimeMs":2,"truncated":0,"buildId":null})"),
       "invalid type: integer `0`, expected a boolean"},
      {report(R"("schemaVersion":1,"records":[],"coverage":[3,1,2,null,""])"), ""},
      {report(R"("schemaVersion":1,"records":[],"coverage":[3,1,2,null,"ABCDEF1"])"), ""},
      {report(R"("schemaVersion":1,"records":[],"coverage":[3,1,2,null])"),
       "invalid length 4, expected struct Coverage with 5 elements"},
      {report(
           R"("schemaVersion":1,"records":[)" + record +
           R"(,{"recordedAtMs":2,"detail":{"kind":"runtime","snapshot":{"settings":null,"main":null,"floating":null,"x":1}}}])"),
       "unknown field `x`"},
      {R"([1])", "invalid length 1, expected struct Report with 3 elements"},
      {R"([1,[],null])", "invalid type: null, expected struct Coverage"},
      {"[1,[],[3,1,2,null,null],4]", "invalid length 4, expected fewer elements in array"},
      // Nothing but white space may stand around the value, a byte order mark included.
      {"\xEF\xBB\xBF" + report(R"("schemaVersion":1,"records":[])"), "?"},
      {" \t\r\n" + report(R"("schemaVersion":1,"records":[])") + "\n ", ""},
      {report(R"("schemaVersion":1,"records":[])") + "x", "?"},
      {"null", "invalid type: null, expected struct Report"},
  };
  for (const FileCase& c : cases) {
    auto read = deserialize_diagnostic_report(c.text);
    if (c.expected.empty()) {
      EXPECT_TRUE(read.ok()) << c.text << ": " << read.message();
    } else if (read.ok()) {
      ADD_FAILURE() << c.text << " read";
    } else if (c.expected != "?") {
      EXPECT_NE(read.message().find(c.expected), std::string::npos) << c.text << ": " << read.message();
    }
  }

  auto counted = deserialize_diagnostic_report(report(R"("schemaVersion":1,"records":)" + many));
  ASSERT_TRUE(counted.ok());
  EXPECT_EQ(counted->records.size(), 65u);  // the bound of 64 is the loader's
  auto without = deserialize_diagnostic_report("[2,[]]");
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(without->schema_version, 2);
  EXPECT_FALSE(without->coverage.has_value());
  auto odd = deserialize_diagnostic_report(
      report(R"("schemaVersion":1,"records":[],"coverage":[3,1,2,true,"ABCDEF1"])"));
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(odd->coverage, (Coverage{3, 1, 2, true, "ABCDEF1"}));
}

}  // namespace
}  // namespace larkwell::diagnostics
