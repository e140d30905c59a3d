#pragma once

#include "common/PickedItemRecords.h"

namespace orbisend {

class ELCImagePickerController;

// How the picker hands its records to its owner. The picker argument identifies the sender and
// may be null when a front end without screens delivers the records itself.
class ELCImagePickerControllerDelegate {
public:
    virtual ~ELCImagePickerControllerDelegate() = default;
    virtual void didFinishPickingMediaWithInfo(
        ELCImagePickerController* picker, const OneOrSeveral<LibraryAssetRecord>& info)
        = 0;
    virtual void didFinishCaptureMediaWithInfo(ELCImagePickerController* picker, const CaptureRecord& info) = 0;
    virtual void didFinishPickingContactWithInfo(
        ELCImagePickerController* picker, const OneOrSeveral<ContactRecord>& info)
        = 0;
    virtual void didFinishPickingSocialMediaWithInfo(
        ELCImagePickerController* picker, const OneOrSeveral<SocialPhotoRecord>& info)
        = 0;
    // The picker's connection button: connect when idle, disconnect when connected.
    virtual void elcImagePickerControllerDidCancel(ELCImagePickerController* picker) = 0;
};

} // namespace orbisend
