// How the CT checks tell what the explanations of the readings say: a clause
// for each phase, a sentence for each explanation, and the load each needs.
#pragma once

#include "wiringjudgement.h"

namespace wiring {

// What one explanation says of each judged phase it has something to say of.
// Alone it leaves a phase's own reversal to ct_reversed; beside others it
// tells the whole of each wiring. Phases in `skip` are told elsewhere.
void addClauses(QVector<CheckPart> &parts, const Judgement &j, const CtExplanation &e, bool alone,
                const bool (&skip)[3]);

// The judged phases' angles, then each wiring the load range reads as a
// sentence with the load angles it needs, and with ownLoads last the one with
// every CT as wired.
void addExplanations(QVector<CheckPart> &parts, const Judgement &j,
                     const QVector<CtExplanation> &wirings, bool ownLoads);

// Every CT as wired, each phase's own load in the band: the load each phase
// outside the range needs for it.
void addOwnLoads(QVector<CheckPart> &parts, const Judgement &j);

// The judged phases whose angle lies outside the load range.
QVector<int> outsideRange(const Judgement &j);

} // namespace wiring
