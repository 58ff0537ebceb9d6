import { createInvoke, type CommandArgs, type Invoke } from "./commandClient";

export interface RecordedCall {
  command: string;
  args: CommandArgs;
}

// A stand-in for the platform's invoke that records what would cross the boundary (after the
// client has dropped absent members) and answers from a table or a function.
export function recordingInvoke(answer: (command: string, args: CommandArgs) => unknown = () => null) {
  const calls: RecordedCall[] = [];
  const invoke: Invoke = createInvoke(async (command, args) => {
    calls.push({ command, args: JSON.parse(JSON.stringify(args)) as CommandArgs });
    return answer(command, args);
  });
  return { invoke, calls };
}
