#pragma once

#include <string>

namespace orbisend {

// Why a session or a request failed; callers log it and take their fallback.
struct FBError {
    enum class Kind {
        // No answer: the network or the server could not be reached.
        Network,
        // The Graph API answered with its error object (code and type set).
        Graph,
        // The login did not end with a session: declined, timed out, or the exchange failed.
        Login,
        // The answer was not what the Graph API sends.
        InvalidResponse,
        // The session is closed, or was closed while the request ran.
        SessionClosed,
    };
    // The Graph API's code for a token that is no longer valid.
    static constexpr int invalidTokenCode = 190;

    Kind kind = Kind::Network;
    std::string message;
    int code = 0;
    std::string type;
    int httpStatus = 0;

    std::string description() const;
};

} // namespace orbisend
