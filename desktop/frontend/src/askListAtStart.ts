// The entry's first import, so that it runs before the rest of the script is evaluated.
import { askListAtStart } from "./main-window/listAtStart";
import { invokeCommand, listenEvent } from "./services/backend";
import { emitTo } from "./services/platform";
import { createShellService } from "./services/shellService";
import { createTaskService } from "./services/taskService";
import { windowKindOf } from "./windowKind";
import { answerFirstViewAsks } from "./workspace/firstViewNotice";

const windowParameter = new URLSearchParams(window.location.search).get("window");
void askListAtStart(windowParameter, {
  listTasks: createTaskService(invokeCommand).listTasks,
  listTaskHeads: createTaskService(invokeCommand).listTaskHeads,
  listen: listenEvent,
  appInfo: createShellService(invokeCommand).appInfo,
});
if (windowKindOf(windowParameter) === "main") answerFirstViewAsks(listenEvent, emitTo);
// A browser sends a request on its way only in a task of its own: the rest of the script (most
// of it) waits one turn, so that the list travels while it is evaluated rather than after.
if (windowKindOf(windowParameter) === "main") await new Promise((resolve) => setTimeout(resolve, 0));
