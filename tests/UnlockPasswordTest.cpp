/*
 * Checks how the unlock password is hashed and checked. HashUnlockPassword must give an argon2id
 * encoded string with a fresh salt at fixed costs. UnlockPasswordMatches must accept only the
 * exact password, including for hashes made at older costs. UnlockPasswordProblem must require at
 * least eight characters.
 */
#include "seal/UnlockPassword.h"

#include <gtest/gtest.h>

namespace vk::seal {
namespace {

TEST(UnlockPassword, TheHashKeepsNoPasswordAndMatchesOnlyIt)
{
    const std::string hash = HashUnlockPassword("line 3 engineer");
    ASSERT_FALSE(hash.empty());
    // A starts-with test: rfind from position 0 can only find the prefix at the very start.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(hash.find("line 3 engineer"), std::string::npos);
    // A fresh salt each time: two hashes of one password differ.
    EXPECT_NE(hash, HashUnlockPassword("line 3 engineer"));

    EXPECT_TRUE(UnlockPasswordMatches(hash, "line 3 engineer"));
    // Matching is exact: an empty string, a changed letter case, a trailing space and a missing
    // last character all fail.
    for (const char* wrong : { "", "line 3 Engineer", "line 3 engineer ", "line 3 enginee" })
        EXPECT_FALSE(UnlockPasswordMatches(hash, wrong)) << wrong;
}

// The file carries the hash, so it is made at costs that slow offline
// guessing; jobs sealed earlier at the interactive costs still unlock.
TEST(UnlockPassword, HashesAtModerateCostsAndStillMatchesEarlierHashes)
{
    const std::string hash = HashUnlockPassword("line 3 engineer");
    // In the encoded form, m is memory in KiB and t is the number of passes: 262144 and 3 here,
    // against 65536 and 2 in the earlier hash below. The match must therefore read the costs from
    // the stored string.
    EXPECT_EQ(hash.rfind("$argon2id$v=19$m=262144,t=3,p=1$", 0), 0u) << hash;
    const std::string earlier
        = "$argon2id$v=19$m=65536,t=2,p=1$cOBpA+dPvfdO/G7s9oYOnA$cMGJdwCybXkY2Pz/vrtd/4l6XrzM+f320jGfmhkpi98";
    EXPECT_TRUE(UnlockPasswordMatches(earlier, "line 3 engineer"));
    EXPECT_FALSE(UnlockPasswordMatches(earlier, "line 3 Engineer"));
}

TEST(UnlockPassword, ASealTakesOnlyPasswordsOfEightCharactersOrMore)
{
    const struct
    {
        const char* password;
        const char* problem;
    } cases[] = {
        { "", "the unlock password must have at least 8 characters (it has 0)" },
        { "line-07", "the unlock password must have at least 8 characters (it has 7)" },
        { "生产线三号工程", "the unlock password must have at least 8 characters (it has 7)" },
        { "line-007", "" },
        { "生产线三号工程师", "" },
    };
    // Length counts characters, not bytes: the seven Chinese characters take 21 bytes in UTF-8,
    // yet the message reports 7.
    for (const auto& c : cases)
        EXPECT_EQ(UnlockPasswordProblem(c.password), c.problem) << c.password;
}

TEST(UnlockPassword, AHashThatIsNoArgon2idHashMatchesNothing)
{
    const std::string good = HashUnlockPassword("pw");
    std::string cut = good.substr(0, good.size() / 2);
    std::string argon2i = good;
    // The first ten characters are exactly "$argon2id$", so this leaves the rest of a valid hash
    // under the argon2i variant name.
    argon2i.replace(0, 10, "$argon2i$");
    for (const std::string& hash : { std::string(), std::string("pw"), cut, argon2i, std::string(200, 'x') })
        EXPECT_FALSE(UnlockPasswordMatches(hash, "pw")) << hash;
}

} // namespace
} // namespace vk::seal
