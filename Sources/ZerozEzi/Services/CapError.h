#pragma once
#include "Services/CapabilityIds.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

struct ImageDecision;

// The one error value of the capability catalogue and of calls to model and speech providers.
struct CapError {
    QString code;
    QString messageZh;
    QString cap;    // "llm", "asr", "tts" or empty
    QString itemId; // or empty
    std::optional<int> http;
    std::optional<QString> detail;

    // An empty message becomes the table's message for code, else the code itself.
    [[nodiscard]] static CapError make(const QString &code, const QString &messageZh, const QString &cap,
                                       const QString &itemId, std::optional<int> http = std::nullopt,
                                       std::optional<QString> detail = std::nullopt);
    // code -> Chinese message, eleven rows.
    [[nodiscard]] static const QHash<QString, QString> &messages();
    // The codes after which the weekly system key is fetched once more.
    [[nodiscard]] static const QSet<QString> &reissueCodes();
    [[nodiscard]] bool reissueOnce() const { return reissueCodes().contains(code); }

    // Classifies one call's outcome. A network error (its description) wins over everything,
    // then the server's detail word, then the status; no status and no detail is "network".
    [[nodiscard]] static CapError mapHTTP(std::optional<int> http, const std::optional<QString> &detail,
                                          CapabilitySource source, const QString &cap, const QString &itemId,
                                          const std::optional<QString> &networkError);
    // Whether a picture may go with a question, and why not.
    [[nodiscard]] static ImageDecision shouldSendImage(bool vision, bool hasImage);

    bool operator==(const CapError &) const = default;
};

struct ImageDecision {
    bool send = true;
    std::optional<CapError> error; // "no_vision" when a picture is held back
    bool operator==(const ImageDecision &) const = default;
};
