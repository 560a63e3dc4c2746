#pragma once

class QLabel;
class QString;
class QWidget;

namespace cobaltern {

// What Qt cannot tell a screen reader from the widgets alone.

// A status panel announced as "caption: text", or the caption alone while it is empty: a label's
// own name is its text, and an empty panel would have none.
void SetPanelCaption(QLabel& panel, const QString& caption);

// A top-level plain widget exposed as a window (Qt exposes a plain QWidget as a filler, which
// a screen reader does not announce as a window).
void ExposeAsWindow(QWidget& window);

}  // namespace cobaltern
