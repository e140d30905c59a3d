#pragma once

namespace orbisend::ui {

// The toolkit's interface revision, for the gallery's About line.
inline constexpr int toolkitRevision = 1;

} // namespace orbisend::ui
