#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

struct GestureRulesRead;

// Every tunable number of the rule-driven pinch-box path: the state machine ("pc_box") and the
// hand features ("hand"). Seconds in fields ending in S; ratios in palms; lengths in picture units.
struct GestureRules {
    struct Filter {
        double fcMin = 1.2;
        double beta = 0.007;
        double fcD = 1.0;
        bool operator==(const Filter &) const = default;
    };
    struct Clutch {
        double velocityThreshold = 240;
        double occlusionGraceS = 0.1;
        double cooldownS = 0.75;
        double minConfidence = 0.4;
        bool operator==(const Clutch &) const = default;
    };
    struct Box {
        double workspaceMargin = 0.02;
        double minBoxWidth = 0.06;
        double minBoxHeight = 0.03;
        double openPalmRatio = 0.55;
        double bornClosedRatio = 0.28;
        double openRatio = 0.4;
        double sustainS = 0.3;
        double openHoldS = 0.1;
        double gapDropS = 0.8;
        double sendHoldS = 0.4;
        double onsetSyncS = 3.0;
        double releaseSkewS = 0.5;
        double maxHoldS = 10;
        double handLostS = 0.35;
        double shakeWindowS = 0.9;
        int shakeReversals = 3;
        double shakeMinSwing = 0.035;
        double shakeMinStep = 0.004;
        double tipSpreadMin = 0.08;
        double openFreshS = 1.2;
        double cooldownS = 0.75;
        Filter cornerFilter;
        Clutch clutch;
        bool operator==(const Box &) const = default;
    };
    struct Fist {
        double index = 1.26;
        double middle = 1.32;
        double ring = 1.26;
        double little = 1.22;
        double average = 1.36;
        bool operator==(const Fist &) const = default;
    };
    struct Two {
        double indexMin = 1.22;
        double middleMin = 1.18;
        double ringMax = 1.15;
        double littleMax = 1.1;
        bool operator==(const Two &) const = default;
    };
    struct Model {
        double ratioScale = 1.0;
        bool operator==(const Model &) const = default;
    };
    struct Hand {
        double pinchEnter = 0.25;
        double pinchExit = 0.35;
        double pinchTight = 0.28;
        double pinchIndexReachMin = 1.15;
        Fist fist;
        Two two;
        double openTipMin = 1.22;
        int openTips = 3;
        // Detector model name, matched exactly -> ratio scale.
        QMap<QString, Model> models{{QStringLiteral("mediapipe"), {1.0}}, {QStringLiteral("apple_vision"), {1.2}}};
        bool operator==(const Hand &) const = default;
    };

    int schema = 1;
    Box pcBox;
    Hand hand;
    bool operator==(const GestureRules &) const = default;

    [[nodiscard]] static const GestureRules &builtIn();
    // The rules in force: the app's "gesture_rules.json" when it reads whole, else builtIn.
    // Read once per process.
    [[nodiscard]] static const GestureRules &current();
    // The model table row of the hand detector this desk runs (the in-process palm and
    // landmark models), whose ratio scale the engine applies.
    static inline const QString detectorModel = QStringLiteral("mediapipe");
    // Every member is required; names are taken snake_case ("fc_min") or as written without
    // underscores ("fcMin"). A missing member, a wrong type or 2.5 for an integer fails it all.
    [[nodiscard]] static GestureRulesRead decode(const QByteArray &bytes);
    // The file's rules, or builtIn on any failure (missing, unreadable, invalid).
    [[nodiscard]] static GestureRules loadOrBuiltIn(const QString &path);
    // Where current looks: the app's installed data folder.
    [[nodiscard]] static QString mainBundlePath();
    // The library's own copy, when its resources carry one.
    [[nodiscard]] static std::optional<QString> packageURL();
    // snake_case keys; decode() of it gives back an equal value.
    [[nodiscard]] QJsonObject toJson() const;
};

// A document read into rules, or why it could not be.
struct GestureRulesRead {
    std::optional<GestureRules> rules;
    QString error;
};
