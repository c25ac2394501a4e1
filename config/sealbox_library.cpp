#include "config/sealbox_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <stdexcept>

namespace wavepost {

SealboxLibrary &SealboxLibrary::instance()
{
    static SealboxLibrary library;
    return library;
}

QString SealboxLibrary::fileName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("sealbox32.dll");
#elif defined(Q_OS_DARWIN)
    return QStringLiteral("libsealbox32.dylib");
#else
    return QStringLiteral("libsealbox32.so");
#endif
}

SealboxLibrary::BlockFunction SealboxLibrary::entry(const char *name, BlockFunction &kept)
{
    if (kept)
        return kept;
    if (!m_library.isLoaded()) {
        // A full path, so the system's library search never picks another file of that name.
        const QString folder = m_folder.isEmpty() ? QCoreApplication::applicationDirPath() : m_folder;
        const QString path = QDir(folder).absoluteFilePath(fileName());
        // A file that cannot be read is reported by its own path and reason: the loader would go on to try
        // names that never existed and report the last of them.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("Cannot load library sealbox32: " + QDir::toNativeSeparators(path).toStdString()
                                     + ": " + file.errorString().toStdString());
        file.close();
        m_library.setFileName(path);
        if (!m_library.load())
            throw std::runtime_error("Cannot load library sealbox32: " + m_library.errorString().toStdString());
    }
    kept = reinterpret_cast<BlockFunction>(m_library.resolve(name));
    if (!kept)
        throw std::runtime_error(std::string("Cannot find entry ") + name
                                 + " in library sealbox32: " + m_library.errorString().toStdString());
    return kept;
}

void SealboxLibrary::enCrypt(const std::uint8_t *key, const std::uint8_t *input, std::uint8_t *output)
{
    entry("DesEnCrypt", m_enCrypt)(key, input, output, 1);
}

void SealboxLibrary::deCrypt(const std::uint8_t *key, const std::uint8_t *input, std::uint8_t *output)
{
    entry("DesDeCrypt", m_deCrypt)(key, input, output, 1);
}

void SealboxLibrary::setFolder(const QString &folder)
{
    m_enCrypt = nullptr;
    m_deCrypt = nullptr;
    if (m_library.isLoaded())
        m_library.unload();
    m_folder = folder;
}

void setSealboxFolder(const QString &folder)
{
    SealboxLibrary::instance().setFolder(folder);
}

} // namespace wavepost
