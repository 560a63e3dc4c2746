#pragma once
#include "core/queue/QueueEntry.h"

class QWidget;

namespace cobaltern {

class ResultsWindow;
class Settings;
struct UrlContext;

// The "Preview" button's results window: the links an example file and an example picture with
// its thumbnail would get, built from the fields as they are (nothing is stored).
class UrlPreview {
public:
    // owner: the results window's parent; the window is made on the first preview.
    UrlPreview(Settings& cfg, QWidget* owner) : cfg_(cfg), owner_(owner) {}

    void Show(const UrlContext& context, int tagStyle);
    ResultsWindow* Window() const { return window_; }

private:
    Settings& cfg_;
    QWidget* owner_;
    ResultsWindow* window_ = nullptr;  // a child of the owner
    // The window shows these entries while it is open.
    QueueEntryList entries_;
};

}  // namespace cobaltern
