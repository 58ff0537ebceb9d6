import { createInvoke, type Invoke, type Listen } from "./commandClient";
import { invoke, listen } from "./platform";

// The command client bound to the host this page runs in. Views and services take these; tests
// give them substitutes.
export const invokeCommand: Invoke = createInvoke((command, args) => invoke(command, args));

export const listenEvent: Listen = (event, handler) => listen(event, (message) => handler(message.payload));
