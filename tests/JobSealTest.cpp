// Sealed jobs: a project file with a signed trailer. Today's reader still
// opens it; every change to the job or its seal is refused by name.
#include "seal/JobSeal.h"
#include "core/ByteOrder.h"
#include "seal/UnlockPassword.h"
#include "support/DataFiles.h"
#include "support/SealedJobs.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <ctime>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace vk {
namespace {

namespace fs = std::filesystem;

class JobSealTest : public testing::Test
{
protected:
    seal::SigningKey engineer = test::NewKey("Wang Lei");
    seal::SigningKey other = test::NewKey("someone else");
    seal::TrustedKeys trusted { { test::PublicOf(engineer), test::PublicOf(other) }, {} };
    std::vector<std::uint8_t> project = test::ProjectBytes(1);
};

// The seal's time is written as the trace writes times, offset with a colon.
TEST(JobSealTime, TheOffsetIsWrittenAsTheTraceWritesIt)
{
    // The zone is copied into a string because setenv may invalidate the pointer getenv returned,
    // and the test puts it back afterwards so later tests see the zone they started with.
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    // Each case pairs a POSIX TZ string with the text expected for time 0. POSIX puts the sign the
    // other way round: "CET-1" is one hour east of UTC, so time 0 reads 01:00+01:00, and "EST5" is
    // five hours west, so it reads 19:00-05:00 on the day before.
    const std::pair<const char*, const char*> cases[] = {
        { "UTC0", "1970-01-01T00:00:00+00:00" },
        { "CET-1", "1970-01-01T01:00:00+01:00" },
        { "IST-5:30", "1970-01-01T05:30:00+05:30" },
        { "EST5", "1969-12-31T19:00:00-05:00" },
    };
    for (const auto& [zone, text] : cases) {
        setenv("TZ", zone, 1);
        // The C library reads TZ again only when tzset is called. Without this call every case
        // would be formatted in the zone of the first one.
        tzset();
        EXPECT_EQ(seal::SealTime(0), text) << zone;
    }
    // If TZ was unset it is unset again rather than set to an empty string, since an empty TZ is
    // not the same as no TZ.
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(JobSealTest, SealedJobVerifiesAndTodaysReaderStillOpensIt)
{
    // The seal is appended after the project. Both asserts check that the project bytes are left
    // as an unchanged prefix of the sealed file.
    const std::vector<std::uint8_t> sealed = test::Sealed(project, engineer, true);
    ASSERT_GT(sealed.size(), project.size());
    EXPECT_TRUE(std::equal(project.begin(), project.end(), sealed.begin()))
        << "the project's bytes stay exactly as saved";

    data::ProjectContents plain;
    // The encoded size of the decoded contents must equal the file length. Any bytes after that
    // size are outside the project.
    ASSERT_EQ(data::DecodeProject(project, plain), data::kProjectOk);
    EXPECT_EQ(data::EncodedProjectSize(plain), project.size());
    data::ProjectContents read;
    // The plain decoder accepts the longer file, so it ignores bytes that follow the project's
    // encoded end.
    EXPECT_EQ(data::DecodeProject(sealed, read), data::kProjectOk)
        << "a station that knows nothing of seals opens the job";
    EXPECT_EQ(read.flash, plain.flash);

    const seal::OpenedJob opened = seal::OpenJobFile(sealed, trusted);
    ASSERT_EQ(opened.verdict, seal::SealVerdict::Verified) << opened.message;
    EXPECT_EQ(opened.contents.flash, plain.flash);
    ASSERT_TRUE(opened.seal);
    EXPECT_EQ(opened.seal->sealedBy, "Wang Lei");
    EXPECT_EQ(opened.seal->sealedAt, "2026-12-13T09:15:00+01:00");
    // The key id is computed from the public key alone and is 16 long. Any change to the key gives
    // a different id in the seal.
    EXPECT_EQ(opened.seal->keyId, seal::KeyId(engineer.publicKey));
    EXPECT_EQ(opened.seal->keyId.size(), 16u);
    EXPECT_TRUE(opened.seal->askChecksum);
    // The checksum is a plain sum of the flash bytes in 32 bits, so it wraps. For example, bytes
    // 0xFF and 0x01 sum to 0x100.
    std::uint32_t sum = 0;
    for (std::uint8_t b : plain.flash)
        sum += b;
    EXPECT_EQ(opened.seal->checksum, sum);
    // The stored hash accepts the password the test helper seals with and rejects a near miss, so
    // it checks the whole password and not just a prefix.
    EXPECT_TRUE(seal::UnlockPasswordMatches(opened.seal->passwordHash, "line-7-engineer"));
    EXPECT_FALSE(seal::UnlockPasswordMatches(opened.seal->passwordHash, "line-8-engineer"));
    // This is 128, twice the 64 signature bytes that sit in the trailer.
    EXPECT_EQ(opened.signature.size(), 128u);

    // The conversion takes the file name from the caller and copies the checksum and signature
    // unchanged.
    const core::SealedJob job = seal::ToSealedJob(opened, "job.pmw");
    EXPECT_EQ(job.name, "job.pmw");
    EXPECT_EQ(job.checksum, sum);
    EXPECT_EQ(job.signature, opened.signature);

    // A file with no trailer opens as NotSealed with the project result reported. It is not
    // refused, and it carries no seal fields.
    const seal::OpenedJob unsealed = seal::OpenJobFile(project, trusted);
    EXPECT_EQ(unsealed.verdict, seal::SealVerdict::NotSealed);
    EXPECT_EQ(unsealed.projectResult, data::kProjectOk);
    EXPECT_FALSE(unsealed.seal);
}

TEST_F(JobSealTest, EncodedSizeMatchesTheWriterWithAndWithoutEep)
{
    // There are three flash and EEPROM size pairs. An EEPROM size of 0 covers the layout with no
    // EEPROM data.
    for (const auto& [flash, eep] :
        { std::pair { 1024u, 0 }, std::pair { 3072u, 1500 }, std::pair { 65536u, 1024 } }) {
        data::ProjectContents c;
        c.flashBytes = flash;
        c.eepSize = static_cast<std::uint16_t>(eep);
        // A fixed seed makes the encoder's output repeatable. Only the length is compared against
        // EncodedProjectSize.
        std::mt19937 random(3);
        EXPECT_EQ(data::EncodedProjectSize(c), data::EncodeProject(c, random).size())
            << flash << " " << eep;
    }
}

TEST_F(JobSealTest, EveryChangeToASealedJobIsRefusedByName)
{
    const std::vector<std::uint8_t> sealed = test::Sealed(project, engineer);
    // The trailer opens with an 8-byte magic, so the JSON line starts 8 bytes past the project's
    // end.
    const std::size_t jsonStart = project.size() + 8;
    // The trailer ends with a 4-byte length and an 8-byte end marker, and the 64-byte signature
    // comes right before them.
    const std::size_t signatureStart = sealed.size() - 12 - 64;
    const std::vector<std::uint8_t> otherProject = test::ProjectBytes(2);
    // These are the fields of a valid seal, used to sign altered seals again. value() throws if
    // the seal did not open, which fails the test.
    seal::SealFields fields = seal::OpenJobFile(sealed, trusted).seal.value();

    // message holds only part of the expected refusal. The loop below searches for it instead of
    // comparing the whole text.
    struct Case
    {
        const char* name;
        std::function<std::vector<std::uint8_t>()> make;
        const char* message; // a part of the refusal
    };
    // The inner lambda captures spoil by value so the mutation outlives this call. It copies
    // sealed every time, so each case starts from an intact file.
    const auto spoiled = [&](std::function<void(std::vector<std::uint8_t>&)> spoil) {
        return [&sealed, spoil] {
            std::vector<std::uint8_t> b = sealed;
            spoil(b);
            return b;
        };
    };
    const std::vector<Case> cases {
        { "a byte of the image", spoiled([](auto& b) { b[5000] ^= 0x01; }),
            "signature does not match" },
        { "a byte of the configuration section", spoiled([](auto& b) { b[2407 + 40] ^= 0x20; }),
            "signature does not match" },
        { "the image and the project's sum made to agree", spoiled([&](auto& b) {
             // One byte goes up by one and the next goes down by one, so the byte sum and the
             // seal's checksum still agree. Only the signature can catch this change.
             b[5000] += 1;
             b[5001] -= 1;
         }),
            "signature does not match" },
        { "a byte of the JSON", spoiled([&](auto& b) { b[jsonStart + 15] ^= 0x01; }),
            "signature does not match" },
        { "a byte of the signature", spoiled([&](auto& b) { b[signatureStart + 10] ^= 0x04; }),
            "signature does not match" },
        { "the trailer cut by one byte", spoiled([](auto& b) { b.pop_back(); }), "cut short" },
        { "the trailer cut inside the magic",
            spoiled([&](auto& b) { b.resize(project.size() + 3); }), "cut short" },
        { "bytes appended after the seal", spoiled([](auto& b) { b.push_back(0); }), "cut short" },
        { "signed by another trusted key in this key's name",
            [&] { return seal::AppendSeal(project, fields, other); }, "signature does not match" },
        { "the seal moved onto another job",
            [&] {
                // The trailer is taken unchanged from the first job and appended to a second
                // project. It fails because the signature covers the project bytes as well as the
                // trailer.
                std::vector<std::uint8_t> b = otherProject;
                b.insert(b.end(), sealed.begin() + static_cast<std::ptrdiff_t>(project.size()),
                    sealed.end());
                return b;
            },
            "signature does not match" },
        { "a key the station does not trust",
            [&] { return test::Sealed(project, test::NewKey("visitor")); },
            "which this station does not trust: put its .pub file in trusted-keys/" },
        { "a seal whose checksum differs from the image",
            [&] {
                // The signature is valid because the seal is signed again with a trusted key. The
                // refusal must therefore come from comparing the seal's checksum with the image's
                // own sum.
                seal::SealFields f = fields;
                f.checksum += 1;
                return seal::AppendSeal(project, f, engineer);
            },
            "differs from the image" },
        { "a trailer length beyond the file",
            spoiled([](auto& b) { core::PutU32(&b[b.size() - 12], 0x7FFFFFFF); }), "malformed" },
        { "a trailer length that misses the magic", spoiled([](auto& b) {
             // The stored length counts the whole trailer back from the end of the file. Adding
             // one makes it point a byte before the magic, inside the project.
             core::PutU32(&b[b.size() - 12], core::GetU32(&b[b.size() - 12]) + 1);
         }),
            "malformed" },
        { "a JSON line that is no object", spoiled([&](auto& b) { b[jsonStart] = '['; }),
            "malformed" },
        { "a JSON line without the checksum",
            [&] {
                // Changing the letter after the opening quote leaves the JSON valid but without a
                // checksum key. Like the '[' case, this also breaks the signature, yet the
                // expected refusal is "malformed".
                std::vector<std::uint8_t> b = sealed;
                const std::string key = "\"checksum\"";
                const auto at = std::search(b.begin() + static_cast<std::ptrdiff_t>(jsonStart),
                    b.end(), key.begin(), key.end());
                *(at + 1) = 'X';
                return b;
            },
            "malformed" },
        { "a password hash that is no Argon2id hash",
            [&] {
                seal::SealFields f = fields;
                // AppendSeal stores the plain password without complaint. It is only on opening
                // that the field is checked for the form of an Argon2id hash.
                f.passwordHash = "line-7-engineer";
                return seal::AppendSeal(project, f, engineer);
            },
            "no Argon2id hash" },
        { "a sealed file that is no project",
            [&] {
                // The seal over this junk is well formed and validly signed, so the refusal comes
                // from the project decoder and carries its message.
                const std::vector<std::uint8_t> junk(200, 0x55);
                return seal::AppendSeal(junk, fields, engineer);
            },
            "Not Valid Tarnix Project File!" },
    };
    // Each altered file must be refused, and the message must contain the case's fragment.
    // SCOPED_TRACE names the case in any failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const seal::OpenedJob opened = seal::OpenJobFile(c.make(), trusted);
        EXPECT_EQ(opened.verdict, seal::SealVerdict::Refused);
        EXPECT_NE(opened.message.find(c.message), std::string::npos) << opened.message;
    }

    // The key the station lacks is named, so the operator knows which .pub
    // to ask for.
    const seal::SigningKey visitor = test::NewKey("visitor");
    // The refusal names the id of the unknown key.
    const seal::OpenedJob unknown = seal::OpenJobFile(test::Sealed(project, visitor), trusted);
    EXPECT_NE(unknown.message.find(seal::KeyId(visitor.publicKey)), std::string::npos)
        << unknown.message;
}

// The seal with its JSON line replaced by line, signed again by key: a
// seal as another version of the station wrote it.
std::vector<std::uint8_t> ResealedWithLine(const std::vector<std::uint8_t>& sealed,
    std::size_t projectSize, const std::string& line, const seal::SigningKey& key)
{
    // The file is rebuilt by hand: project bytes, magic, JSON line, then the signature over all of
    // that, so the signature covers the project too. The length and the end marker come last and
    // are not signed.
    std::vector<std::uint8_t> file(sealed.begin(), sealed.begin() + static_cast<long>(projectSize));
    const std::string magic = "VKSEAL1\n";
    file.insert(file.end(), magic.begin(), magic.end());
    file.insert(file.end(), line.begin(), line.end());
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publicKey {};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret {};
    // The key pair is derived from the key's seed, so the same seed always signs with the same
    // public key that the station trusts.
    crypto_sign_seed_keypair(publicKey.data(), secret.data(), key.seed.data());
    std::array<std::uint8_t, 64> signature {};
    crypto_sign_detached(signature.data(), nullptr, file.data(), file.size(), secret.data());
    file.insert(file.end(), signature.begin(), signature.end());
    // The length counts the magic, the line, the signature, its own 4 bytes and the 8-byte end
    // marker. For a 100-byte line that is 8+100+64+4+8 = 184.
    const auto size = static_cast<std::uint32_t>(file.size() - projectSize + 4 + 8);
    // The length is written little-endian, low byte first.
    for (int i = 0; i < 4; ++i)
        file.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    const std::string end = "VKSEALED";
    file.insert(file.end(), end.begin(), end.end());
    return file;
}

// "允许联机序列号" travels in the seal, since the project file does not
// hold it. A seal written before the field existed opens with it off.
TEST_F(JobSealTest, TheSerialNumberSwitchIsSealedAndAnOlderSealHasItOff)
{
    const std::vector<std::uint8_t> numbered = test::ProjectBytes(4, true);
    // The fourth argument turns the switch on. The seal read back from this file reports
    // serialNumbers true.
    const std::vector<std::uint8_t> on = test::Sealed(numbered, engineer, false, true);
    // The JSON line of a seal with the switch on, as a string.
    const std::size_t jsonStart = numbered.size() + 8;
    // The JSON line lies between the 8-byte magic and the 64 signature bytes plus the 12-byte
    // tail.
    const std::string line(on.begin() + static_cast<long>(jsonStart), on.end() - 12 - 64);
    // The field is matched with its leading comma, so replacing it with an empty string leaves
    // valid JSON. The assert guards the replace below, which would fail if find returned npos.
    const std::string field = ",\"serial_numbers\":true";
    ASSERT_NE(line.find(field), std::string::npos) << line;
    // The edited line is signed again with a trusted key. The signature then verifies, and only
    // the field's form decides the outcome.
    const auto withField = [&](const std::string& replacement) {
        std::string edited = line;
        edited.replace(edited.find(field), field.size(), replacement);
        return ResealedWithLine(on, numbered.size(), edited, engineer);
    };
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> file;
        bool verified;
        bool serialNumbers;
    };
    const Case cases[] = {
        { "sealed with the switch on", on, true, true },
        { "sealed with the switch off", test::Sealed(numbered, engineer), true, false },
        { "a seal from before the field existed", withField(""), true, false },
        { "a field that is no true or false", withField(",\"serial_numbers\":1"), false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const seal::OpenedJob opened = seal::OpenJobFile(c.file, trusted);
        // A refused file has no seal to inspect, so the case ends once the refusal has been
        // checked.
        if (!c.verified) {
            EXPECT_EQ(opened.verdict, seal::SealVerdict::Refused);
            EXPECT_NE(opened.message.find("malformed"), std::string::npos) << opened.message;
            continue;
        }
        ASSERT_EQ(opened.verdict, seal::SealVerdict::Verified) << opened.message;
        EXPECT_EQ(opened.seal->serialNumbers, c.serialNumbers);
        // The switch is carried over into the core job as well as the seal fields.
        EXPECT_EQ(seal::ToSealedJob(opened, "job.pmw").serialNumbers, c.serialNumbers);
    }

    // A project whose serial numbers are off cannot be sealed to write them.
    std::vector<std::uint8_t> out;
    // The fourth option asks for serial numbers on a project that has them off. The error quotes
    // the project's field, and out stays empty.
    EXPECT_NE(seal::SealJob(project, engineer, { "line-7-engineer", false, "now", true, {} }, out)
                  .find("\"添加序列号功能\"), which are off"),
        std::string::npos);
    EXPECT_TRUE(out.empty());
}

TEST_F(JobSealTest, SealingRefusesWhatCannotBeSealedAndWritesNothing)
{
    const std::vector<std::uint8_t> sealed = test::Sealed(project, engineer);
    // One extra byte after the project's encoded end.
    std::vector<std::uint8_t> extra = project;
    extra.push_back(7);
    std::vector<std::uint8_t> broken = project;
    // Flipping one bit inside the project makes the decoder report it as corrupted.
    broken[5000] ^= 1;
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string password;
        const char* error;
    };
    // The length is counted in characters, not bytes. The seven CJK characters are 21 UTF-8 bytes
    // but still count as 7.
    const std::vector<Case> cases {
        { "an empty password", project, "",
            "the unlock password must have at least 8 characters (it has 0)" },
        { "a password one character short", project, "line-07",
            "the unlock password must have at least 8 characters (it has 7)" },
        { "seven characters in more than eight bytes", project, "生产线三号工程",
            "the unlock password must have at least 8 characters (it has 7)" },
        { "a sealed job", sealed, test::kSealPassword, "the job is sealed already" },
        { "a job whose seal was cut", std::vector<std::uint8_t>(sealed.begin(), sealed.end() - 1),
            test::kSealPassword, "the job is sealed already" },
        { "a corrupted project", broken, test::kSealPassword,
            "Project File Data Has Been Corrupted! (code 16)" },
        { "no project at all", std::vector<std::uint8_t>(4000, 0x11), test::kSealPassword,
            "Not Valid Tarnix Project File! (code 5)" },
        { "data after the project", extra, test::kSealPassword,
            "the file holds 1 bytes after the project's end" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // out starts with data so the test can see that a refused seal leaves it untouched, not
        // just left empty.
        std::vector<std::uint8_t> out { 1, 2, 3 };
        const std::string error
            = seal::SealJob(c.file, engineer, { c.password, false, "now", false, {} }, out);
        // Only the start is compared, so refusals may add text after the expected message.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
        EXPECT_EQ(out, (std::vector<std::uint8_t> { 1, 2, 3 }));
    }
}

TEST(SealKeysTest, KeyPairFilesAreTheOwnersAndNeverOverwritten)
{
    test::TempDir dir;
    const seal::SigningKey key = test::NewKey("Wang Lei");
    const std::string path = dir.File("wang");
    // An empty string means success. The call writes the secret file at path and the public key at
    // path + ".pub".
    ASSERT_EQ(seal::WriteKeyPair(path, key), "");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner can read or write the secret file. No group or other permission bits are set.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the secret key is its owner's alone";

    std::string error;
    const std::optional<seal::SigningKey> secret = seal::ReadSigningKey(path, error);
    ASSERT_TRUE(secret) << error;
    EXPECT_EQ(secret->name, "Wang Lei");
    EXPECT_EQ(secret->publicKey, key.publicKey);
    const std::optional<seal::PublicKey> pub = seal::ReadPublicKey(path + ".pub", error);
    ASSERT_TRUE(pub) << error;
    EXPECT_EQ(pub->key, key.publicKey);
    EXPECT_EQ(pub->name, "Wang Lei");
    // The secret file is refused as a public key, and the error points at its first line.
    EXPECT_FALSE(seal::ReadPublicKey(path, error)) << "a secret key is no public key";
    EXPECT_NE(error.find("first line"), std::string::npos) << error;

    // Neither an existing secret nor an existing .pub is replaced.
    const std::string before = test::ReadFileText(path);
    const seal::SigningKey second = test::NewKey("second");
    // A second key pair aimed at the same path is refused, and the secret file's text stays as it
    // was.
    EXPECT_NE(seal::WriteKeyPair(path, second).find("exists already"), std::string::npos);
    EXPECT_EQ(test::ReadFileText(path), before);
    // Only the .pub name is taken here. The refusal comes before anything is written, so no secret
    // file appears.
    dir.Write("lone.pub", "taken");
    EXPECT_NE(
        seal::WriteKeyPair(dir.File("lone"), second).find("exists already"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.File("lone"))) << "nothing is written when the .pub is taken";
    EXPECT_EQ(test::ReadFileText(dir.File("lone.pub")), "taken");
}

TEST(SealKeysTest, TrustedKeysNameEveryFileThatCannotBeRead)
{
    test::TempDir dir;
    const seal::SigningKey key = test::NewKey("line lead");
    ASSERT_EQ(seal::WriteKeyPair(dir.File("lead"), key), "");
    const std::string folder = dir.File("trusted-keys");
    fs::create_directory(folder);
    fs::copy_file(dir.File("lead.pub"), folder + "/lead.pub");
    std::string shortKey = test::ReadFileText(dir.File("lead.pub"));
    // Two characters are cut from the key text, so short.pub has the right form but a key of the
    // wrong length.
    shortKey.replace(shortKey.find("key=") + 4, 2, "");
    std::ofstream(folder + "/short.pub") << shortKey;
    std::ofstream(folder + "/empty.pub");
    // A file without the .pub ending is skipped quietly and is not reported as a problem.
    std::ofstream(folder + "/notes.txt") << "not a key";

    const seal::TrustedKeys trusted = seal::LoadTrustedKeys(folder);
    // Only lead.pub loads. The empty and short files each add one problem naming the file, and the
    // test expects empty.pub first.
    ASSERT_EQ(trusted.keys.size(), 1u);
    EXPECT_TRUE(trusted.Find(seal::KeyId(key.publicKey)));
    ASSERT_EQ(trusted.problems.size(), 2u);
    EXPECT_NE(trusted.problems[0].find("empty.pub"), std::string::npos) << trusted.problems[0];
    EXPECT_NE(trusted.problems[1].find("short.pub"), std::string::npos) << trusted.problems[1];

    // A job sealed with a key the station lacks names the broken files too.
    const seal::OpenedJob opened
        = seal::OpenJobFile(test::Sealed(test::ProjectBytes(1), test::NewKey("x")), trusted);
    // When the key is unknown, the refusal also lists the unreadable key files, because the
    // missing key may be one of them.
    EXPECT_NE(opened.message.find("short.pub"), std::string::npos) << opened.message;

    // A folder that does not exist gives no keys and no problems. It is not treated as an error.
    const seal::TrustedKeys none = seal::LoadTrustedKeys(dir.File("missing"));
    EXPECT_TRUE(none.keys.empty());
    EXPECT_TRUE(none.problems.empty());
}

} // namespace
} // namespace vk
