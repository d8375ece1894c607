#pragma once

#include "core/Station.h"
#include "records/StationLedger.h"

#include <chrono>

namespace vk::app {

// Wrong passwords in a row that lock Unlock, and for how long.
constexpr int kUnlockTries = 3;
constexpr std::chrono::minutes kUnlockLockout { 1 };

// "Unlock": asks for the engineer's password (masked) and, when it is the
// sealed job's, leaves production mode; the job's controls take input
// again. The wrong passwords are counted in the ledger under the job's
// signature, so neither a restart nor another station of the line gives
// fresh tries: each third wrong one in a row locks Unlock for a minute and
// the memo says until when. A ledger that cannot count refuses Unlock.
// The ledger's answers may come later (a ledger server); the UI thread
// never waits for them. Every outcome is logged.
void Unlock(core::Station& station, records::StationLedger& ledger);

} // namespace vk::app
