#include "seal/UnlockPassword.h"

#include <gtest/gtest.h>

namespace vk::seal {
namespace {

TEST(UnlockPassword, TheHashKeepsNoPasswordAndMatchesOnlyIt)
{
    const std::string hash = HashUnlockPassword("line 3 engineer");
    ASSERT_FALSE(hash.empty());
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(hash.find("line 3 engineer"), std::string::npos);
    // A fresh salt each time: two hashes of one password differ.
    EXPECT_NE(hash, HashUnlockPassword("line 3 engineer"));

    EXPECT_TRUE(UnlockPasswordMatches(hash, "line 3 engineer"));
    for (const char* wrong : { "", "line 3 Engineer", "line 3 engineer ", "line 3 enginee" })
        EXPECT_FALSE(UnlockPasswordMatches(hash, wrong)) << wrong;
}

TEST(UnlockPassword, AHashThatIsNoArgon2idHashMatchesNothing)
{
    const std::string good = HashUnlockPassword("pw");
    std::string cut = good.substr(0, good.size() / 2);
    std::string argon2i = good;
    argon2i.replace(0, 10, "$argon2i$");
    for (const std::string& hash : { std::string(), std::string("pw"), cut, argon2i, std::string(200, 'x') })
        EXPECT_FALSE(UnlockPasswordMatches(hash, "pw")) << hash;
}

} // namespace
} // namespace vk::seal
