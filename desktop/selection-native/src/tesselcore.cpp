// The native selection component. Its exported functions arrive with the selection capture work;
// until then the library exports nothing, so a loader that looks for them fails honestly.
