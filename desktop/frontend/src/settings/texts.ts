// The settings page's own words, in one table so that every pane quotes the same text.

export const SettingsTexts = {
  title: "设置",
  retry: "重试",
  loading: "正在加载设置…",
  close: "关闭",
  loadFailed: "设置读取失败，请重试。",
  actionBusy: "正在保存，请稍候。",
  saveFailed: "保存失败",
  chooseDirectoryFailed: "无法打开目录选择。",
  chooseImportFailed: "无法打开备份选择。",
  backupFailed: "备份操作失败",
  backupSkipped: "自动备份已关闭，先打开开关再试。",
  backupDone: "已在本机存了一份备份。",
  revealFailed: "打不开文件夹，可能是路径已经被移动过。",
  categoryDeleteFailed: "删除分类失败",
  diagnosticsFailed: "诊断导出失败，请稍后重试",
  diagnosticsUnsupported: "本机版本暂不支持诊断导出",
  markdownFailed: "导出失败",
  directoryRetry: "请重新选择目录后再试。",
  importRetry: "请重新选择备份文件后再试。",

  // Data and backup
  dataHereTitle: "保存位置",
  openFolder: "打开文件夹",
  browse: "更改位置",
  storageDetails: "查看具体位置",
  autoBackupTitle: "自动备份",
  autoBackupKeepTitle: "保留份数",
  autoBackupKeepHint: (keep: number) => `只保留最新的${keep}份；新备份成功后，自动删除更早的备份。`,
  backupNow: "立即备份",
  porterTitle: "手动备份与恢复",
  porterHint: "包含任务和本机附件；恢复前会先备份当前资料。",
  exportOne: "导出备份",
  exportMarkdown: "导出 Markdown",
  importBackup: "恢复备份",
  directoryPreviewTitle: "更改保存位置",
  directoryPreviewConfirm: "确认更换",
  importPreviewTitle: "恢复备份确认",
  importPreviewConfirm: "确认恢复",
  importPreviewMessage: "恢复前会先备份当前资料，再替换任务记录。",
  missingAttachments: (count: number) =>
    `${count} 个附件未包含在此备份中，恢复后仍会缺失；详见压缩包内的“缺失附件清单.txt”。`,

  // General and appearance
  themeTitle: "主题",
  themeSystem: "跟随系统",
  themeLight: "浅色",
  themeDark: "深色",
  startWithWindowsTitle: "开机自动启动",
  startWithWindowsHint: "登录 Windows 后自动在后台运行",
  startMinimizedTitle: "启动时最小化到托盘",
  startMinimizedHint: "启动时不显示主窗口，只留托盘图标",
  closeActionGroup: "关闭按钮行为",
  closeActionTray: "最小化到托盘",
  closeActionTrayHint: "保持后台运行，浮动球与提醒继续工作",
  closeActionExit: "直接退出应用",
  closeActionExitHint: "点关闭即完全退出",

  // Reminders
  reminderTimeTitle: "提醒时间",

  // Date labels
  quickDueAddButton: "新增日期标签",
  quickDueDaysUnit: "天",
  quickDueRemoveDenied: "至少保留一个日期标签。",
  quickDueStale: "标签列表已变化，请取消后重新编辑。",
  remove: "移除",

  cancel: "取消",
  save: "保存",
  delete: "删除",
  clear: "清除",

  // Categories
  categoryDeleteConfirmTitle: "删除分类",
  categoryDeleteConfirmMessage: (name: string) =>
    `删除「${name}」后，这个分类下的任务会归到未分类，任务本身不会删除。`,
  categoryDeleted: "分类已删除，相关任务已归到未分类。",

  // Smart arrange
  aiProviderDeepseek: "DeepSeek",
  aiProviderQwen: "千问",
  aiProviderGlm: "智谱",
  apiKeyRequired: "请输入有效的 API Key。",
  apiKeySaved: "API Key 已保存。",
  apiKeyClearConfirmTitle: "清除 API Key",
  apiKeyClearConfirmMessage: "确认清除已保存的 API Key？清除后 AI 识别将不可用，直到重新保存。",
  apiKeyCleared: "API Key 已清除。",
} as const;
