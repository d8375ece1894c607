#include "data/ProjectFile.h"

#include "core/ByteOrder.h"
#include "core/Images.h"
#include "data/FileResult.h"

#include <algorithm>

namespace vk::data {

namespace {

constexpr char kMagic[] = "Tarnix";
constexpr std::size_t kMagicSize = 6;
constexpr std::size_t kScrambleBlock = 1024;

// A byte from 0 to 254, the range of every random byte of the file.
std::uint8_t RandomByte(std::mt19937& random)
{
    return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 254)(random));
}

// Cuts text to at most width bytes without splitting a UTF-8 character.
std::string CutName(const std::string& text, std::size_t width)
{
    if (text.size() <= width)
        return text;
    std::size_t end = width;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Appends fields and keeps ProjectSum over every byte written through it.
class ProjectWriter
{
public:
    explicit ProjectWriter(std::vector<std::uint8_t>& out)
        : out_(out)
    { }
    void Byte(std::uint8_t value)
    {
        out_.push_back(value);
        sum_ += value;
    }
    void U16(std::uint16_t value)
    {
        Byte(static_cast<std::uint8_t>(value));
        Byte(static_cast<std::uint8_t>(value >> 8));
    }
    void U32(std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            Byte(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void Zeros(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            Byte(0);
    }
    // Each character XORed with the key (a character equal to the key is
    // stored as 0), then zero bytes up to the width.
    void Name(const std::string& text, std::size_t width, std::uint8_t key)
    {
        const std::string cut = CutName(text, width);
        for (char c : cut)
            Byte(static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ key));
        Zeros(width - cut.size());
    }
    void Tag(const char* tag, std::uint8_t key)
    {
        for (int i = 0; i < 3; ++i)
            Byte(static_cast<std::uint8_t>(static_cast<std::uint8_t>(tag[i]) ^ key));
    }
    // A block key, then the data scrambled with the pad and the current key,
    // with a fresh key after every 1,024 data bytes when keyAfterBlocks.
    void Scrambled(const std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& pad,
        std::mt19937& random, bool keyAfterBlocks)
    {
        std::uint8_t key = RandomByte(random);
        Byte(key);
        for (std::size_t n = 0; n < size; ++n) {
            const std::size_t i = n % kScrambleBlock;
            Byte(static_cast<std::uint8_t>(data[n] ^ pad[i] ^ key));
            if (keyAfterBlocks && i == kScrambleBlock - 1) {
                key = RandomByte(random);
                Byte(key);
            }
        }
    }
    std::uint32_t Sum() const { return sum_; }

private:
    std::vector<std::uint8_t>& out_;
    std::uint32_t sum_ = 0;
};

// Reads fields and sums every byte read. At the end of the file nothing is
// read (the value is 0) and the reader remembers that it ran short.
class ProjectReader
{
public:
    explicit ProjectReader(const std::vector<std::uint8_t>& in)
        : in_(in)
    { }
    std::uint8_t Byte()
    {
        if (pos_ >= in_.size()) {
            shortRead_ = true;
            return 0;
        }
        const std::uint8_t value = in_[pos_++];
        sum_ += value;
        return value;
    }
    std::uint16_t U16()
    {
        const std::uint8_t low = Byte();
        return static_cast<std::uint16_t>(low | (Byte() << 8));
    }
    std::uint32_t U32()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= std::uint32_t { Byte() } << (8 * i);
        return value;
    }
    void Skip(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            Byte();
    }
    // Non-zero bytes pass through the key, zero bytes stay zero; the name
    // ends at the first zero.
    std::string Name(std::size_t width, std::uint8_t key)
    {
        std::string text;
        bool ended = false;
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint8_t stored = Byte();
            const std::uint8_t value = stored == 0 ? 0 : static_cast<std::uint8_t>(stored ^ key);
            ended = ended || value == 0;
            if (!ended)
                text.push_back(static_cast<char>(value));
        }
        return text;
    }
    bool Tag(const char* tag, std::uint8_t key)
    {
        bool same = true;
        for (int i = 0; i < 3; ++i) {
            const std::uint8_t stored = Byte();
            const std::uint8_t value = stored == 0 ? 0 : static_cast<std::uint8_t>(stored ^ key);
            same = same && value == static_cast<std::uint8_t>(tag[i]);
        }
        return same;
    }
    void Scrambled(std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& pad,
        bool keyAfterBlocks)
    {
        std::uint8_t key = Byte();
        for (std::size_t n = 0; n < size; ++n) {
            const std::size_t i = n % kScrambleBlock;
            data[n] = static_cast<std::uint8_t>(Byte() ^ pad[i] ^ key);
            if (keyAfterBlocks && i == kScrambleBlock - 1)
                key = Byte();
        }
    }
    std::uint32_t Sum() const { return sum_; }
    bool ShortRead() const { return shortRead_; }

private:
    const std::vector<std::uint8_t>& in_;
    std::size_t pos_ = 0;
    std::uint32_t sum_ = 0;
    bool shortRead_ = false;
};

bool FlashSizeFits(std::uint32_t bytes)
{
    return bytes % 1024 == 0 && bytes <= core::kFlashImageSize;
}

} // namespace

std::string ProgrammerModelName(std::uint8_t modelCode)
{
    return modelCode == 0x53 ? "Velkor200XVS" : "Velkor200XXX";
}

std::vector<std::uint8_t> EncodeProject(const ProjectContents& c, std::mt19937& random)
{
    std::vector<std::uint8_t> out;
    out.reserve(kCfgTagOffset + 4 + kConfigSectionSize + c.flash.size() * 1025 / 1024
        + c.eep.size() * 1025 / 1024 + 300);
    ProjectWriter w(out);
    for (std::size_t i = 0; i < kMagicSize; ++i)
        w.Byte(static_cast<std::uint8_t>(kMagic[i]));
    w.Byte(c.version);
    w.Byte(c.modelCode);
    w.Name(ProgrammerModelName(c.modelCode), kModelNameWidth, kNameKey);
    w.Name(c.modelName, kChipNameWidth, kNameKey);
    w.Name(c.LoadedFileName, kFileNameWidth, kNameKey);
    w.Zeros(32);
    w.U32(c.FlashAcc32);
    w.U32(c.FileSum);
    w.U32(0);
    w.Zeros(20);
    w.U32(c.countLimit);
    w.U32(c.DataStartAddr);
    w.U32(c.DataEndAddr);
    w.U16(c.SNStep);
    w.Zeros(86);
    w.Byte(c.blankFillChoice);
    w.Byte(c.chipFamily);
    w.U32(c.flashBytes);
    w.U16(c.eepSize);
    w.Zeros(16);
    w.U32(c.flashStart);
    w.U32(c.eepStart);
    w.U32(c.OptionStartAddr);
    w.Zeros(12);
    w.Zeros(2);
    w.U32(c.FlashAcc16);
    w.U32(c.FlashCrc);
    w.U32(c.EepAcc);
    w.U32(c.EepCrc);
    w.U32(c.OptionAcc);
    w.U32(c.OptionCrc);
    w.Zeros(24);
    // 2,050 pad bytes are drawn; the file stores 2,049 of them.
    std::vector<std::uint8_t> pad(kProjectPadSize + 1);
    for (std::uint8_t& b : pad)
        b = RandomByte(random);
    for (std::size_t i = 0; i < kProjectPadSize; ++i)
        w.Byte(pad[i]);
    w.Tag("CFG", kCfgTagKey);
    w.Scrambled(c.config.data(), c.config.size(), pad, random, false);
    // The sections always carry their stated lengths; bytes the caller did
    // not supply are blank.
    std::vector<std::uint8_t> flash(c.flash.begin(),
        c.flash.begin()
            + static_cast<std::ptrdiff_t>(std::min<std::size_t>(c.flash.size(), c.flashBytes)));
    flash.resize(c.flashBytes, 0xFF);
    std::vector<std::uint8_t> eep(c.eep.begin(),
        c.eep.begin()
            + static_cast<std::ptrdiff_t>(std::min<std::size_t>(c.eep.size(), c.eepSize)));
    eep.resize(c.eepSize, 0xFF);
    w.Tag("MFM", kMfmTagKey);
    w.Scrambled(flash.data(), flash.size(), pad, random, true);
    w.Tag("EEP", kEepTagKey);
    w.U16(c.eepSize);
    if (c.eepSize > 0)
        w.Scrambled(eep.data(), eep.size(), pad, random, true);
    const std::uint32_t sum = w.Sum();
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
    for (std::size_t i = 0; i < kProjectFillerSize; ++i)
        out.push_back(RandomByte(random));
    return out;
}

int DecodeProject(const std::vector<std::uint8_t>& file, ProjectContents& c)
{
    ProjectReader r(file);
    for (std::size_t i = 0; i < kMagicSize; ++i)
        if (r.Byte() != static_cast<std::uint8_t>(kMagic[i]))
            return kProjectBadMagic;
    int result = kProjectOk;
    c.version = r.Byte();
    c.modelCode = r.Byte();
    c.programmerName = r.Name(kModelNameWidth, kNameKey);
    c.modelName = r.Name(kChipNameWidth, kNameKey);
    c.LoadedFileName = r.Name(kFileNameWidth, kNameKey);
    r.Skip(32);
    c.FlashAcc32 = r.U32();
    c.FileSum = r.U32();
    r.U32();
    r.Skip(20);
    c.countLimit = r.U32();
    c.DataStartAddr = r.U32();
    c.DataEndAddr = r.U32();
    c.SNStep = r.U16();
    r.Skip(86);
    c.blankFillChoice = r.Byte();
    c.chipFamily = r.Byte();
    c.flashBytes = r.U32();
    c.eepSize = r.U16();
    r.Skip(16);
    c.flashStart = r.U32();
    c.eepStart = r.U32();
    c.OptionStartAddr = r.U32();
    r.Skip(12);
    r.Skip(2);
    c.FlashAcc16 = static_cast<std::uint16_t>(r.U32());
    c.FlashCrc = static_cast<std::uint16_t>(r.U32());
    c.EepAcc = static_cast<std::uint16_t>(r.U32());
    c.EepCrc = static_cast<std::uint16_t>(r.U32());
    c.OptionAcc = static_cast<std::uint16_t>(r.U32());
    c.OptionCrc = static_cast<std::uint16_t>(r.U32());
    r.Skip(24);
    std::vector<std::uint8_t> pad(kProjectPadSize);
    for (std::uint8_t& b : pad)
        b = r.Byte();

    // A section whose tag differs is still passed over by the length its
    // layout gives, so that every later tag is checked at its own place:
    // each broken tag reports its own code (the last one wins). Nothing of
    // a file that fails is taken into the station anyway.
    std::vector<std::uint8_t> passedOver;
    if (!r.Tag("CFG", kCfgTagKey))
        result = kProjectBadCfgTag;
    passedOver.assign(c.config.size(), 0);
    r.Scrambled(result == kProjectBadCfgTag ? passedOver.data() : c.config.data(), c.config.size(),
        pad, false);

    // The image can hold only so much: a size it cannot hold is corruption,
    // found before a single image byte is read.
    if (!FlashSizeFits(c.flashBytes))
        return kProjectBadFlashSize;
    // The configuration's flash size sets the flash window after the open;
    // it must describe the same image.
    if (result == kProjectOk
        && std::uint32_t { core::GetU16(c.config.data() + 20) } * 1024 != c.flashBytes)
        return kProjectBadFlashSize;
    if (!r.Tag("MFM", kMfmTagKey))
        result = kProjectBadMfmTag;
    c.flash.assign(c.flashBytes, 0);
    r.Scrambled(c.flash.data(), c.flashBytes, pad, true);

    if (!r.Tag("EEP", kEepTagKey))
        result = kProjectBadEepTag;
    const std::uint16_t length = r.U16();
    c.eep.assign(length, 0);
    if (length > 0)
        r.Scrambled(c.eep.data(), length, pad, true);
    c.eepSize = length;

    const std::uint32_t computed = r.Sum();
    std::uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) {
        const bool present = !r.ShortRead();
        const std::uint8_t b = r.Byte();
        if (present)
            stored |= std::uint32_t { b } << (8 * i);
    }
    // A file that ends early is corrupted whatever its tags read as.
    if (r.ShortRead())
        return kProjectBadSum;
    if (result != kProjectOk)
        return result;
    if (stored != computed)
        return kProjectBadSum;
    c.ProjectSum = stored;
    return kProjectOk;
}

std::size_t EncodedProjectSize(const ProjectContents& c)
{
    // A scrambled section: its first block key, the data and a fresh key
    // after every 1,024 data bytes.
    const auto section = [](std::size_t size) { return 1 + size + size / kScrambleBlock; };
    std::size_t size = kCfgTagOffset + 3 + 1 + kConfigSectionSize;
    size += 3 + section(c.flashBytes);
    size += 3 + 2 + (c.eepSize > 0 ? section(c.eepSize) : 0);
    return size + 4 + kProjectFillerSize;
}

std::string ProjectResultMessage(int result)
{
    if (result == kProjectOk)
        return "Project File Open Success!";
    if (result == kProjectBadMagic)
        return "Not Valid Tarnix Project File!";
    return "Project File Data Has Been Corrupted!";
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    // A path that opens but cannot be read (a directory, an I/O error) is a
    // failed read like any other; a stream reader would throw it instead.
    std::string contents;
    if (!ReadWholeFile(path, contents).ok)
        return false;
    bytes.assign(contents.begin(), contents.end());
    return true;
}

} // namespace vk::data
