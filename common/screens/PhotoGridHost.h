#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "common/PickedItemRecords.h"
#include "common/Sound.h"
#include "platform/media/Image.h"
#include "platform/peer/PeerSession.h"
#include "uikit/ViewController.h"

namespace orbisend {

class NotificationCenter;

// What a photo grid, and the album list that opens it, need of the screen they were opened
// from: the notification centre, the selection sound, the link state and the connection
// button's action, where the chosen photos go and the full-size preview. The source list is
// the one host; the grids know nothing else of it.
class PhotoGridHost {
public:
    virtual ~PhotoGridHost() = default;
    virtual NotificationCenter& notificationCenter() const = 0;
    virtual std::function<void(Sound)> soundPlayer() const = 0;
    virtual PeerState bluetoothState() const = 0;
    // The connection button: connect when idle, disconnect when connected.
    virtual void cancelImagePicker() = 0;
    virtual void selectedImagesWithInfo(const std::vector<SocialPhotoRecord>& info) = 0;
    // A preview of a photo whose "Send" does nothing (the grid sends what is selected).
    virtual std::shared_ptr<ui::ViewController> makePreview(Image image, Image thumbnail) = 0;
};

} // namespace orbisend
