#pragma once

// Passwords as the settings file must hold them under the default cipher-key codes
// (23,181,77,142,9,250,61,198, the key 17 B5 4D 8E 09 FA 3D C6): spaces around the password dropped, each
// 8-byte block padded with spaces, DES-enciphered, written as uppercase hexadecimal. Worked out once with
// an independent DES (OpenSSL's, which gives every answer in tests/data/des_known_answers.tsv), never by
// the code under test. The test that includes this defines WAVEPOST_KEY_CODES, the build's codes.
#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace wavepost::stored {

inline constexpr int kDefaultKeyCodes[] = {23, 181, 77, 142, 9, 250, 61, 198};
inline constexpr int kBuildKeyCodes[] = {WAVEPOST_KEY_CODES};

// Whether this build enciphers with the codes the values below were worked out for.
inline bool buildUsesDefaultKeyCodes()
{
    return std::equal(std::begin(kDefaultKeyCodes), std::end(kDefaultKeyCodes), std::begin(kBuildKeyCodes),
                      std::end(kBuildKeyCodes));
}

// The reason a test gives when it skips its stored values on a build with other codes.
inline const char *const kOtherKeyCodes =
    "the build enciphers with WAVEPOST_KEY_CODES other than the default, for which the stored values "
    "were worked out";

inline const QByteArray kSecret12 = "1979588A713C5B38";                 // "secret12"
inline const QByteArray kSecret123 = "1979588A713C5B38FAD28E2FCCBD91DA"; // "secret123"
inline const QByteArray kSesame0123 = "39F6791D7B71B280EC0459B071A04812"; // "Sesame0123"
inline const QByteArray kInSide = "51B20017D915CC0B";                   // "in side"
inline const QByteArray kFiftySixX = QByteArray("E82D90EB7E13FEF8").repeated(7); // 56 times "x"
// "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 62 characters in 8 blocks.
inline const QByteArray kDigitsAndLetters = "C7AA544389F366C8FB572F05B0E84DCF466573BC2556B1FB8D3E29443351A942"
                                            "BB8EC92A9E544A3BFDBED6B84EC0A65E3FDF642DFF609204C82989C23D1D08CA";
inline const QByteArray kSitePass = "84E9C91296F8D02D27B3A50A14BA5E17"; // "site pass" + Latin-1 E9
inline const QByteArray kDemo2602 = "4979BC0058955784C1D37470BA5E402A"; // "demo-2602"

} // namespace wavepost::stored
