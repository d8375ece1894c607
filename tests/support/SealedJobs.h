#pragma once

#include "app/ApplySettings.h"
#include "app/ProjectCommands.h"
#include "chips/ApplyChip.h"
#include "chips/ChipSelection.h"
#include "data/ChecksumReports.h"
#include "seal/JobSeal.h"
#include "seal/UnlockPassword.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vk::test {

// The bytes of a saved project of a small KF8 chip whose flash holds random
// bytes from seed: a different seed, a different job. With serialNumbers
// the project's serial numbers are on (0x100 in steps of 2, big endian at
// 0x3F00).
inline std::vector<std::uint8_t> ProjectBytes(unsigned seed, bool serialNumbers = false)
{
    StationFixture f;
    core::Station& st = *f.station;
    chips::SelectChipByName(st, "KF8F4156QP");
    chips::SetMCUNameEditText(st, st.chip.modelName);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < std::size_t { st.chip.flashSizeKB } * 1024; ++i)
        st.images.FlashImage[i] = static_cast<std::uint8_t>(random());
    st.images.LoadedFileName = "firmware_" + std::to_string(seed) + ".hex";
    st.shared.imageLoaded = true;
    st.shared.chipConfirmed = true;
    data::ReportFlashChecksums(st);
    if (serialNumbers) {
        st.controls.CheckBoxSN = true;
        st.controls.SNEdit1 = "0x00000100";
        st.controls.GainEdit = "0x02";
        st.controls.AddrEdit = "0x00003F00";
    }
    app::ApplySettings(st);
    return data::EncodeProject(app::CurrentProject(st, st.chip.modelCode), random);
}

// A fresh key pair, or a failed test.
inline seal::SigningKey NewKey(const std::string& name)
{
    std::optional<seal::SigningKey> key = seal::GenerateSigningKey(name);
    EXPECT_TRUE(key.has_value()) << "libsodium did not start";
    return key.value_or(seal::SigningKey {});
}

inline seal::PublicKey PublicOf(const seal::SigningKey& key)
{
    return seal::PublicKey { key.name, key.publicKey, key.name + ".pub" };
}

// The unlock password of the jobs Sealed seals.
constexpr const char* kSealPassword = "line-7-engineer";

// project sealed with key and kSealPassword, or a failed test. The
// password's hash takes seconds at the seal's costs, so it is made once.
inline std::vector<std::uint8_t> Sealed(const std::vector<std::uint8_t>& project,
    const seal::SigningKey& key, bool askChecksum = false, bool serialNumbers = false)
{
    static const std::string hash = seal::HashUnlockPassword(kSealPassword);
    std::vector<std::uint8_t> sealed;
    const std::string error = seal::SealJob(project, key,
        { kSealPassword, askChecksum, "2026-12-13T09:15:00+01:00", serialNumbers, hash }, sealed);
    EXPECT_EQ(error, "");
    return sealed;
}

} // namespace vk::test
