#pragma once
#include "Services/CapabilityKinds.h"
#include "Services/CapabilitySources.h"

#include <QString>

// One catalogue entry; a field that does not apply is the empty text.
struct CapabilityItem {
    QString id;
    CapabilityKind capability = CapabilityKind::Llm;
    CapabilitySource source = CapabilitySource::System;
    QString label;
    QString badge;
    QString origin;
    bool vision = false;
    QString status;
    QString model;
    bool operator==(const CapabilityItem &) const = default;
};
