#pragma once
// A tooltip of the web engine goes with the element it was shown for. The engine looks at what lies
// under the pointer only when the pointer moves: after a re-render took the element away (a panel
// closed, a card was saved) its tooltip stayed on the screen, with its old text at its old place,
// until the pointer moved. While the engine holds a tooltip, a new frame of the page makes the view
// look again, as though the pointer had moved to where it rests.

typedef struct _GtkWidget GtkWidget;

namespace larkwell::platform::desktop {

// For the life of `view`, a web view on the window thread.
void follow_tooltips(GtkWidget* view);

}  // namespace larkwell::platform::desktop
