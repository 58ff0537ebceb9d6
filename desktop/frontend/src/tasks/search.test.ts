import { describe, expect, it } from "vitest";
import { pinyin } from "pinyin-pro";
import type { TodoTask } from "../services/records";
import {
  conditionNote,
  detectPhraseFilter,
  pinyinMatchesFiltered,
  pinyinMatchesUnfiltered,
  searchPredicate,
  textMatch,
} from "./search";
import { localMs, localStamp, makeTask } from "./taskFixtures";

describe("textMatch", () => {
  const zhang = makeTask({ customerName: "张三", title: "季度报价", note: "联系 wang wu 确认" });
  it.each<[string, string, boolean]>([
    ["initials of the source", "zs", true],
    ["a whole reading then an initial", "zhangs", true],
    ["whole readings", "zhangsan", true],
    ["a prefix of the last character's reading", "zhangsa", true],
    ["upper-case letters", "ZS", true],
    ["initials of the title", "jdbj", true],
    ["characters apart from each other", "jj", true],
    ["a part of a reading that is not its start", "hangs", false],
    ["initials out of order", "sz", false],
    ["the note is not searched by pinyin", "lxqr", false],
    ["plain text of the note", "wang wu", true],
    ["a substring of the title", "报价", true],
    ["case-insensitive text", "WANG", true],
    ["blank query", "   ", true],
    ["no match", "合同", false],
  ])("%s: %s", (_name, query, expected) => {
    expect(textMatch(zhang, query)).toBe(expected);
  });

  it("spells Latin letters in a Chinese title by themselves", () => {
    expect(textMatch(makeTask({ title: "A客户PPT" }), "akhppt")).toBe(true);
  });

  it("never applies pinyin to fields without Han characters", () => {
    expect(textMatch(makeTask({ title: "zebra stripes" }), "zs")).toBe(false);
  });
});

describe("phrase filters", () => {
  // Thursday 13 March 2025, 10:00 local.
  const THURSDAY = localMs(2025, 3, 13, 10);
  const MONDAY = localMs(2025, 3, 10, 10);

  const due = (y: number, m: number, d: number, over: Partial<TodoTask> = {}) =>
    makeTask({ dueAt: localStamp(y, m, d, 18), ...over });

  it.each<[string, string, number, string, string, TodoTask[], TodoTask[]]>([
    [
      "overdue",
      "哪些逾期了",
      THURSDAY,
      "overdue",
      "过了约定的日子还没做完",
      [due(2025, 3, 12)],
      [due(2025, 3, 13), due(2025, 3, 1, { status: "completed" })],
    ],
    [
      "due soon",
      "快到期的",
      THURSDAY,
      "due_soon",
      "两天内就到期的",
      [due(2025, 3, 13), due(2025, 3, 15)],
      [due(2025, 3, 16), due(2025, 3, 12)],
    ],
    [
      "due today",
      "今天要交的",
      THURSDAY,
      "due_today",
      "今天到期还没做完",
      [due(2025, 3, 13)],
      [due(2025, 3, 14)],
    ],
    [
      "before Wednesday on a Thursday",
      "周三之前",
      THURSDAY,
      "due_before_weekday",
      "这周三之前到期还没做完",
      [due(2025, 3, 19), due(2025, 3, 1)],
      [due(2025, 3, 20)],
    ],
    [
      "before Wednesday on a Monday",
      "星期三前",
      MONDAY,
      "due_before_weekday",
      "这周三之前到期还没做完",
      [due(2025, 3, 12)],
      [due(2025, 3, 13)],
    ],
    [
      "next week",
      "下周",
      THURSDAY,
      "due_next_week",
      "下周里到期还没做完",
      [due(2025, 3, 17), due(2025, 3, 23)],
      [due(2025, 3, 16), due(2025, 3, 24)],
    ],
    [
      "this week",
      "本周",
      THURSDAY,
      "due_this_week",
      "这周里到期还没做完",
      [due(2025, 3, 10), due(2025, 3, 16)],
      [due(2025, 3, 17), due(2025, 3, 9)],
    ],
    [
      "next month",
      "下个月到期",
      THURSDAY,
      "due_next_month",
      "下个月里到期还没做完",
      [due(2025, 4, 1), due(2025, 4, 30)],
      [due(2025, 3, 31), due(2025, 5, 1)],
    ],
    [
      "this month",
      "这个月",
      THURSDAY,
      "due_this_month",
      "这个月里到期还没做完",
      [due(2025, 3, 1), due(2025, 3, 31)],
      [due(2025, 4, 1)],
    ],
    [
      "no due date",
      "没设日期的",
      THURSDAY,
      "no_due_date",
      "没写约定日子还没做完",
      [makeTask()],
      [due(2025, 3, 1), makeTask({ status: "completed" })],
    ],
    [
      "urgent",
      "最急的",
      THURSDAY,
      "urgent",
      "标了加急还没做完",
      [makeTask({ urgentAt: localStamp(2025, 3, 1) })],
      [makeTask()],
    ],
    [
      "no category",
      "没分类",
      THURSDAY,
      "no_category",
      "还没归到某个分类里",
      [makeTask({ category: " " }), makeTask({ status: "completed" })],
      [makeTask({ category: "工作" })],
    ],
    [
      "long pending",
      "拖了很久",
      THURSDAY,
      "long_pending",
      "收了两周还没做完",
      [makeTask({ receivedAt: localStamp(2025, 2, 27, 23) })],
      [makeTask({ receivedAt: localStamp(2025, 2, 28) })],
    ],
    [
      "open with a literal",
      "张总还没做完的",
      THURSDAY,
      "open_with",
      "提到张总还没做完",
      [makeTask({ note: "张总的合同" })],
      [makeTask({ note: "李总" }), makeTask({ customerName: "张总", status: "completed" })],
    ],
    [
      "open without a literal",
      "还没做完",
      THURSDAY,
      "open_with",
      "还没做完的",
      [makeTask(), makeTask({ status: "in_progress" })],
      [makeTask({ status: "completed" })],
    ],
  ])("%s", (_name, query, now, key, label, passing, failing) => {
    const filter = detectPhraseFilter(query, now)!;
    expect([filter.key, filter.label]).toEqual([key, label]);
    const test = searchPredicate(query, now);
    expect(passing.map(test)).toEqual(passing.map(() => true));
    expect(failing.map(test)).toEqual(failing.map(() => false));
  });

  it("lets a task whose text holds the phrase pass whatever its dates", () => {
    const test = searchPredicate("逾期", THURSDAY);
    expect(test(makeTask({ title: "逾期罚款说明", status: "completed" }))).toBe(true);
  });

  it("takes the first matching filter of the table", () => {
    expect(detectPhraseFilter("下周加急", THURSDAY)?.key).toBe("due_next_week");
    expect(detectPhraseFilter("报价", THURSDAY)).toBeNull();
  });

  it("words the condition note, and none for the completed history", () => {
    expect(conditionNote("还没做完", THURSDAY)).toEqual({
      tone: "settled",
      text: "奎芭按「还没做完的」帮你找",
    });
    expect(conditionNote("还没做完", THURSDAY, true)).toBeNull();
    expect(conditionNote("报价", THURSDAY)).toBeNull();
  });
});

describe("the letter test in front of the pinyin matcher", () => {
  // Polyphones, ü readings, one-letter readings, Latin and toned letters, digits and blanks.
  const corpus = [
    "张三",
    "行长",
    "银行ABC",
    "重庆",
    "长沙",
    "女士",
    "绿化带",
    "略有不同",
    "律师函",
    "嗯好的",
    "阿姨",
    "哦对",
    "季度报价 12",
    "Q3 复盘",
    "ǎ张",
    "〇号仓",
    "乐乐",
    "还款计划",
    "单于",
    "朝阳区",
    "曾经",
    "薄荷",
    "参差",
    "给予",
    "iPhone 维修",
    "X光片",
    "喔",
    "儿子",
    "饿了么",
    "欧阳",
    "昂贵",
    "恩施",
  ];
  const letters = "abcdefghijklmnopqrstuvwxyz".split("");
  const queries = [
    ...letters,
    ...letters.flatMap((a) => letters.map((b) => a + b)),
    "zhangsan",
    "zhangs",
    "hangz",
    "xingzhang",
    "nvshi",
    "lvhua",
    "lue",
    "lve",
    "ng",
    "en",
    "ayi",
    "jdbj",
    "iphonewx",
    "xgp",
    "ouyang",
    "ang",
  ];

  it("never changes the matcher's answer", () => {
    const differences: string[] = [];
    for (const text of corpus) {
      for (const query of queries) {
        if (pinyinMatchesFiltered(text, query) !== pinyinMatchesUnfiltered(text, query))
          differences.push(`${text}/${query}`);
      }
    }
    expect(differences).toEqual([]);
  });
});

describe("the prepared readings", () => {
  // Every start of each text's full spelling, of its initials and of spellings that mix both, over
  // texts with polyphones, Latin, digits and blanks.
  const texts = [
    "季度报价 12",
    "合同审核",
    "样品寄送",
    "发票开具",
    "需求确认",
    "方案修改",
    "回款跟进",
    "产品培训",
    "客户回访",
    "任务分配",
    "物流安排",
    "年度复盘",
    "钱经理",
    "孙老师",
    "周主任",
    "吴工",
    "郑姐",
    "陈老板",
    "任总",
    "行长",
    "重庆银行",
    "长沙",
    "女士",
    "绿化带",
    "乐乐",
    "单于",
    "朝阳区",
    "iPhone 维修",
    "X光片",
    "嗯好的",
    "Q3 复盘",
    "ǎ张",
  ];
  const spellings = texts.flatMap((text) => {
    const full = pinyin(text, { toneType: "none", type: "array", nonZh: "removed" });
    const mixed = full.map((syllable, i) => (i % 2 === 0 ? syllable : syllable[0]));
    return [full.join(""), full.map((s) => s[0]).join(""), mixed.join(""), full.slice(1).join("")];
  });
  const queries = [
    ...new Set(spellings.flatMap((s) => Array.from({ length: s.length - 1 }, (_, i) => s.slice(0, i + 2)))),
  ].filter((q) => /^[a-z]+$/.test(q));

  it("answer as the library's matcher does", () => {
    const differences: string[] = [];
    for (const text of texts) {
      for (const query of queries) {
        if (pinyinMatchesFiltered(text, query) !== pinyinMatchesUnfiltered(text, query))
          differences.push(`${text}/${query}`);
      }
    }
    expect(differences).toEqual([]);
  });
});

describe("the search of a task's texts", () => {
  const texts = [
    "张三",
    "季度报价 12",
    "iPhone 维修",
    "Q3 复盘",
    "ǎ张",
    "İstanbul 客户",
    "单于",
    "绿化带",
    "zebra",
    "",
    "〇号仓",
  ];
  const letters = "abcdefghijklmnopqrstuvwxyz".split("");

  it("finds a task by one letter as the text test and the matcher do", () => {
    const differences: string[] = [];
    for (const [i, customerName] of texts.entries()) {
      const task = makeTask({
        customerName,
        title: texts[(i + 3) % texts.length],
        note: texts[(i + 5) % texts.length],
      });
      for (const letter of letters) {
        const expected =
          [task.customerName, task.title, task.note].some(
            (text) => typeof text === "string" && text.toLowerCase().includes(letter),
          ) ||
          pinyinMatchesUnfiltered(task.customerName, letter) ||
          pinyinMatchesUnfiltered(task.title, letter);
        if (textMatch(task, letter) !== expected)
          differences.push(`${customerName}|${task.title}|${task.note}/${letter}`);
      }
    }
    expect(differences).toEqual([]);
  });

  it("follows a task's texts when the same record's texts change", () => {
    const task = makeTask({ customerName: "张三", title: "季度报价", note: "" });
    expect([textMatch(task, "j"), textMatch(task, "jdbj"), textMatch(task, "h")]).toEqual([
      true,
      true,
      false,
    ]);
    task.title = "合同审核";
    expect([
      textMatch(task, "j"),
      textMatch(task, "jdbj"),
      textMatch(task, "h"),
      textMatch(task, "htsh"),
    ]).toEqual([false, false, true, true]);
    task.customerName = "李四";
    expect([textMatch(task, "z"), textMatch(task, "ls")]).toEqual([false, true]);
  });
});
