// The entry's first import, so that it runs before the rest of the script is evaluated.
import { askListAtStart } from "./main-window/listAtStart";
import { invokeCommand, listenEvent } from "./services/backend";
import { createTaskService } from "./services/taskService";

void askListAtStart(new URLSearchParams(window.location.search).get("window"), {
  listTasks: createTaskService(invokeCommand).listTasks,
  listen: listenEvent,
});
