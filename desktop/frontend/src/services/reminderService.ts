import { call, type Invoke } from "./commandClient";

// The reminders due now and what the user chose for one of them; failures become user errors.

export function createReminderService(invoke: Invoke) {
  return {
    list: () => call<unknown>(invoke, "larkwell_list_reminders"),
    handle: (instanceId: string, action: string) =>
      call(invoke, "larkwell_handle_reminder", { instanceId, action }),
  };
}
