#pragma once
#include <QString>

// The status trace: a plain-text record of what the desk did, for diagnosing it after the
// fact. Callers build whole lines ("status chat cancel\n"); the writer adds nothing.
namespace LiveProof {
// Appends line as it stands to the trace file, under one process-wide lock so lines of
// different threads never mix. Never fails visibly; with no usable folder it does nothing.
void appendLocked(const QString &line);
// The usual line: "status " + words + a line feed.
void status(const QString &words);
// "<trace folder>/zizivizo-live.txt", or empty when there is no safe folder.
[[nodiscard]] QString path();
}
