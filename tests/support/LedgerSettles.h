#pragma once

#include "records/Ledger.h"

#include <gtest/gtest.h>

#include <string>

namespace vk::test {

// A settle that changes no row says why, in every ledger: a number or a
// part never reserved, or settled already to another state. The same
// settle sent again (its first answer lost) is no fault.
inline void ExpectSettlesThatChangeNothingAreReported(records::Ledger& ledger)
{
    const records::SerialSeries series { "settles", "KF8F4156QP", 0x3F00 };
    const records::Reservation numbers
        = ledger.Reserve(series, 0x10, 1, { { 0, "p1" }, { 1, "p2" } }, "cell3", "t");
    ASSERT_TRUE(numbers.ok) << numbers.error;
    const records::PartReservation parts
        = ledger.ReserveParts(std::string(128, 's'), 10, { { 0, "p1" } }, "cell3", "t");
    ASSERT_TRUE(parts.ok && parts.parts.size() == 1) << parts.error;
    const std::int64_t part = parts.parts[0];
    using records::PartState;
    using records::SerialState;
    struct Case
    {
        const char* name;
        std::string error; // what the settle said
        std::string expected; // how it begins; empty: it succeeded
    };
    const auto number = [&](std::uint32_t n, SerialState state) {
        return ledger.Settle(series.name, n, state, series.chip);
    };
    // A braced list runs the settles in its order.
    const Case cases[] = {
        { "a reserved number is written", number(0x10, SerialState::Written), "" },
        { "the same settle again", number(0x10, SerialState::Written), "" },
        { "a written number made void", number(0x10, SerialState::Void),
            "Serial number 0x00000010 of \"settles\" is written already; it was not settled void" },
        { "a number never reserved", number(0x99, SerialState::Written),
            "Serial number 0x00000099 of \"settles\" was never reserved" },
        { "a reserved part is kept", ledger.SettlePart(part, PartState::Kept), "" },
        { "the part kept again", ledger.SettlePart(part, PartState::Kept), "" },
        { "a kept part returned", ledger.SettlePart(part, PartState::Returned),
            "Part " + std::to_string(part) + " of the sealed job's count is kept already" },
        { "a part never reserved", ledger.SettlePart(part + 1000, PartState::Kept),
            "Part " + std::to_string(part + 1000) + " of the sealed job's count was never reserved" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.substr(0, c.expected.empty() ? std::string::npos : c.expected.size()),
            c.expected);
    }
}

} // namespace vk::test
