#pragma once

namespace orbisend {

// What a download shows while it runs: an activity spinner, or a progress fraction when the
// object's setProgress names the method that takes it. Screens supply the view; the command
// line and tests run without one.
class KPDownloadProgressView {
public:
    virtual ~KPDownloadProgressView() = default;
    virtual void startAnimating() = 0;
    virtual void stopAnimating() = 0;
    virtual void setProgress(float progress) = 0;
};

} // namespace orbisend
