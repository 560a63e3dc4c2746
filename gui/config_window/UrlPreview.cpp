/*
 * Opens the results window as a preview with two made-up finished uploads, a file and a picture
 * with an uploaded thumbnail, so the links for a context and tag style can be seen. The window is
 * created on the first call and reused later. entries_ is a member because the outcome only holds
 * a pointer to it.
 */
#include "gui/config_window/UrlPreview.h"

#include "core/links/Links.h"
#include "gui/dialogs/ResultsWindow.h"

#include <QWidget>

namespace cobaltern {

void UrlPreview::Show(const UrlContext& context, int tagStyle)
{
    if (!window_) {
        window_ = new ResultsWindow(cfg_, owner_);
        window_->setWindowFlags(Qt::Window);
        window_->setWindowIcon(owner_->windowIcon());
    }
    // Rebuilt on every call, so repeated previews never pile up entries.
    entries_.clear();
    auto file = std::make_unique<QueueEntry>();
    file->FileName = file->RemoteName = "exampleFile.exe";
    file->Status = FileStatus::Done;
    auto picture = std::make_unique<QueueEntry>();
    picture->FileName = picture->RemoteName = "examplePicture.jpg";
    picture->Status = FileStatus::Done;
    picture->ThumbState = ThumbStates::Uploaded;
    picture->ThumbRemoteName = "examplePicture_thumb.jpg";
    entries_.push_back(std::move(file));
    entries_.push_back(std::move(picture));

    UploadOutcome preview;
    preview.Entries = &entries_;
    preview.Context = context;
    // The file is shown as stored under a changed remote name.
    preview.Renamed = {{"exampleFile.exe", "exampleFile_003.exe"}};
    preview.Style = tagStyle;
    preview.Preview = true;
    window_->Open(preview);
}

}  // namespace cobaltern
