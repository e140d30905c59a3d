#include "uikit/UIKitVersion.h"
