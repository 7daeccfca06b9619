/*
 * Turns each outcome of the HTTP client into the code its reply text is picked by, or into no code
 * when nothing went wrong.
 */
#include "Clients/UrlCode.h"

#include "Chat/ChatPlain.h"

// These three codes are defined in both headers, so changing one side alone stops the build.
static_assert(UrlCode::timedOut == ChatPlain::urlTimedOut && UrlCode::cancelled == ChatPlain::urlCancelled
              && UrlCode::untrustedCertificate == ChatPlain::urlUntrustedCertificate);

namespace UrlCode {

std::optional<int> of(HttpClient::Error error)
{
    using Error = HttpClient::Error;
    switch (error) {
    case Error::None:
        return std::nullopt;
    case Error::Timeout:
    case Error::IdleTimeout:
        return timedOut;
    case Error::Stopped:
        return cancelled;
    case Error::TooLarge:
        return tooLarge;
    case Error::BadRequest:
    case Error::RefusedHeader:
        return badURL;
    case Error::RefusedRedirect:
    case Error::TooManyRedirects:
        return tooManyRedirects;
    case Error::Certificate:
        return untrustedCertificate;
    case Error::Network:
        // Leaves the switch for the shared fallback, which also catches values outside the
        // enumerators.
        break;
    }
    return connectionLost;
}

}
