#pragma once

#include "cipher/sealbox32.h"

#include <QLibrary>
#include <QString>

#include <cstdint>

namespace wavepost {

// The cipher library sealbox32, loaded from the program's own folder at its first use; the entry
// addresses it gives are kept for later calls.
class SealboxLibrary
{
public:
    static SealboxLibrary &instance();

    // One 8-byte block through DesEnCrypt or DesDeCrypt. Throws std::runtime_error with a description when
    // the library or the entry cannot be found; a later call tries again.
    void enCrypt(const std::uint8_t *key, const std::uint8_t *input, std::uint8_t *output);
    void deCrypt(const std::uint8_t *key, const std::uint8_t *input, std::uint8_t *output);

    // Test seam: the folder to load from instead of the program's own (empty: the program's folder). A
    // library loaded before is forgotten, so the next call loads afresh.
    void setFolder(const QString &folder);

    // The library's file name on this platform.
    static QString fileName();

private:
    using BlockFunction = std::int32_t(SEALBOX32_CALL *)(const std::uint8_t *, const std::uint8_t *, std::uint8_t *,
                                           std::uint32_t);

    SealboxLibrary() = default;
    BlockFunction entry(const char *name, BlockFunction &kept);

    QString m_folder;
    QLibrary m_library;
    BlockFunction m_enCrypt = nullptr;
    BlockFunction m_deCrypt = nullptr;
};

// Test seam: SealboxLibrary::instance().setFolder(folder).
void setSealboxFolder(const QString &folder);

} // namespace wavepost
