/*
 * Holds the ledger logic that does not depend on where the ledger is kept: state names, splitting
 * a job's count limit among claims, the reason a settle changed nothing, and where a serial
 * reservation starts. ReserveParts and ReserveShares pass ReserveRows a callback, so the split is
 * worked out from the count that ReserveRows reads inside its transaction.
 */
#include "records/Ledger.h"

#include "core/Format.h"

#include <algorithm>

namespace vk::records {

const char* SerialStateName(SerialState state)
{
    switch (state) {
    case SerialState::Reserved: return "reserved";
    case SerialState::Written: return "written";
    case SerialState::Void: return "void";
    }
    // A value outside the three enumerators falls back to "reserved".
    return "reserved";
}

const char* PartStateName(PartState state)
{
    switch (state) {
    case PartState::Reserved:
        return "reserved";
    case PartState::Kept:
        return "kept";
    case PartState::Returned:
        return "returned";
    }
    return "reserved";
}

std::size_t PartsGranted(std::uint64_t counted, std::uint64_t limit, std::size_t claims)
{
    // For example counted 8, limit 10 and 3 claims give 2. Testing counted >= limit first keeps
    // limit - counted from wrapping.
    return counted >= limit
        ? 0
        : static_cast<std::size_t>(std::min<std::uint64_t>(limit - counted, claims));
}

std::vector<std::uint64_t> PartShares(std::uint64_t counted, std::uint64_t limit, std::size_t claims)
{
    std::vector<std::uint64_t> shares(claims, 0);
    // Returning early for 0 claims avoids a division by zero below.
    if (claims == 0 || counted >= limit)
        return shares;
    const std::uint64_t left = limit - counted;
    for (std::size_t i = 0; i < claims; ++i)
        shares[i] = left / claims + (i < left % claims ? 1 : 0);
    return shares;
}

PartReservation Ledger::ReserveParts(const std::string& job, std::uint64_t limit,
    const std::vector<SerialClaim>& claims, const std::string& host, const std::string& time)
{
    return ReserveRows(job, claims, host, time, [&](std::uint64_t counted) {
        // Each granted claim gets a row of one part, and the vector is only as long as the grant.
        return std::vector<std::uint64_t>(PartsGranted(counted, limit, claims.size()), 1);
    });
}

PartReservation Ledger::ReserveShares(const std::string& job, std::uint64_t limit,
    const std::vector<SerialClaim>& claims, const std::string& host, const std::string& time)
{
    PartReservation result = ReserveRows(job, claims, host, time,
        [&](std::uint64_t counted) { return PartShares(counted, limit, claims.size()); });
    if (result.ok)
        result.shares = PartShares(result.counted, limit, claims.size());
    return result;
}

std::string UnchangedSettle(
    const std::string& what, const std::optional<std::string>& state, const char* wanted)
{
    if (!state)
        return what + " was never reserved, so it cannot be settled " + wanted;
    // A row already in the wanted state was settled by an earlier identical request, so empty
    // reports success.
    if (*state == wanted)
        return {};
    return what + " is " + *state + " already; it was not settled " + wanted;
}

std::optional<std::uint32_t> FirstOfReservation(const std::string& series, std::uint32_t first, std::uint32_t step,
    std::size_t count, std::optional<std::uint32_t> highest, std::string& error)
{
    std::uint64_t start = first;
    // For example first 100, step 1 and highest 150 give start 151; 3 numbers then end at 153.
    if (highest && start <= *highest)
        start = std::uint64_t { *highest } + step;
    // 64-bit arithmetic lets last pass 0xFFFFFFFF without wrapping, so the check can see it; a
    // count of 0 makes last equal start.
    const std::uint64_t last = start + std::uint64_t { step } * (count == 0 ? 0 : count - 1);
    if (last > 0xFFFFFFFFu) {
        error = core::Format("Serial numbers of \"%s\" exhausted: %zu numbers from 0x%llx in steps of %u would "
                             "pass 0xFFFFFFFF",
            series.c_str(), count, static_cast<unsigned long long>(start), step);
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(start);
}

} // namespace vk::records
