// The settings keys are written once, in the schema; the README's key table must say the same.
#include "config/settings_schema.h"
#include "support/markdown_table.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace wavepost {
namespace {

struct Row
{
    QString section;
    QString key;
    QString defaultText;
};

// The rows of the README's table of keys: "| Section | Key | Default | Range | Meaning |". A row may name
// several keys ("Width, Height") with their defaults in the same order.
QList<Row> readmeKeys()
{
    QFile file(QStringLiteral(WAVEPOST_SOURCE_DIR "/README.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Row> rows;
    for (const QStringList &cells :
         markdownTableRows(QString::fromUtf8(file.readAll()), QStringLiteral("| Section | Key | Default |"))) {
        const QStringList keys = cells.value(2).trimmed().split(QStringLiteral(", "));
        const QStringList defaults = cells.value(3).trimmed().split(QStringLiteral(", "));
        for (qsizetype i = 0; i < keys.size(); ++i)
            rows.append({cells.value(1).trimmed(), keys.at(i),
                         keys.size() == defaults.size() ? defaults.at(i) : defaults.join(QStringLiteral(", "))});
    }
    return rows;
}

TEST(SettingsSchemaTest, TheReadmeTableNamesEveryKeyWithItsDefault)
{
    const QList<Row> rows = readmeKeys();
    ASSERT_EQ(rows.size(), qsizetype(settingKeys::kAll.size())) << "one README row per key";
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const SettingKey &key = *settingKeys::kAll.at(std::size_t(i));
        const Row &row = rows.at(i);
        EXPECT_EQ(row.section, key.sectionName()) << row.key.toStdString();
        EXPECT_EQ(row.key, key.keyName());
        // The README words a missing default as "none" and the retry's two defaults in a sentence.
        const QString written = key.defaultText().isEmpty() ? QStringLiteral("none") : key.defaultText();
        EXPECT_TRUE(row.defaultText == written || row.defaultText.startsWith(written + u' '))
            << key.name << ": README says " << row.defaultText.toStdString() << ", the schema " << key.defaultValue;
    }
}

TEST(SettingsSchemaTest, DefaultsReadAsTheirTypes)
{
    EXPECT_EQ(settingKeys::ServerPort.defaultInt(), 3607);
    EXPECT_TRUE(settingKeys::FlowControl.defaultBool());
    EXPECT_FALSE(settingKeys::UseNetworkId.defaultBool());
    EXPECT_EQ(settingKeys::WindowWidth.defaultInt(), 8175);
    for (const SettingKey *key : settingKeys::kAll) {
        if (key->min == key->max)
            continue;
        EXPECT_GE(key->defaultInt(), key->min) << key->name;
        EXPECT_LE(key->defaultInt(), key->max) << key->name;
    }
}

} // namespace
} // namespace wavepost
