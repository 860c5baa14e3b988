#pragma once
// Script dialogs (alert, confirm, prompt and the before-unload question) of the program's web
// views, shown by the program itself rather than by the engine's default dialog.
//
// Any document in a window may open one, a foreign frame as well, and the engine's default
// lays out the whole message in the program's own process: a message of some hundred
// megabytes holds the main loop (F9, the tray, every window) for tens of seconds and takes
// gigabytes. The program's dialog shows at most kDialogTextLimit characters of the message and
// of a prompt's default text, so what a page can make the program do stays bounded.
#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>

namespace mivra::host::gtk {

// As many characters as a person reads in a dialog (a long paragraph), and about what the
// Windows engine shows of a script dialog's message.
inline constexpr std::size_t kDialogTextLimit = 2000;

// The first kDialogTextLimit characters of the text, with "…" after them when the text is
// longer; ill-formed UTF-8 reads as U+FFFD. Only the bytes that can hold those characters are
// looked at, however long the text is.
std::string shortened_dialog_text(const char* text);

// Shows the view's script dialogs as the program's own dialogs, each transient for and modal
// to the view's window alone, without holding the main loop. A dialog whose view or window
// goes away, or whose web process ends, is answered as cancelled.
void show_script_dialogs(WebKitWebView* view);

}  // namespace mivra::host::gtk
