/*
 * Checks DesEnCrypt and DesDeCrypt first against a table of known answers, then for properties
 * that need no table: several blocks in one call, a count of zero, shared buffers and round trips.
 * The tests mostly go through encipher and decipher, which size the output like the input and
 * expect a return of 0; they call the cipher directly where the buffer or the count is itself
 * under test. Random input comes from fixed seeds, so a failing case repeats on the next run.
 */
#include "cipher/sealbox32.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QList>

#include <random>

namespace {

const uint8_t *bytes(const QByteArray &b)
{
    return reinterpret_cast<const uint8_t *>(b.constData());
}

// data() detaches a shared array before handing out the pointer, so a write through it leaves
// other copies as they were.
uint8_t *bytes(QByteArray &b)
{
    return reinterpret_cast<uint8_t *>(b.data());
}

// The cipher counts blocks, not bytes: 24 bytes of input make a count of 3. The input length must
// be a multiple of 8, since the division drops a remainder and those output bytes would stay zero.
QByteArray encipher(const QByteArray &key, const QByteArray &input)
{
    QByteArray output(input.size(), '\0');
    EXPECT_EQ(DesEnCrypt(bytes(key), bytes(input), bytes(output), uint32_t(input.size() / 8)), 0);
    return output;
}

QByteArray decipher(const QByteArray &key, const QByteArray &input)
{
    QByteArray output(input.size(), '\0');
    EXPECT_EQ(DesDeCrypt(bytes(key), bytes(input), bytes(output), uint32_t(input.size() / 8)), 0);
    return output;
}

// Takes its own copy of the key, so the caller's stays unchanged; a byte 13 becomes 12.
QByteArray withParityFlipped(QByteArray key)
{
    for (char &c : key)
        c = char(c ^ 0x01);
    return key;
}

QByteArray randomBytes(std::mt19937 &rng, int size)
{
    QByteArray b(size, '\0');
    for (char &c : b)
        c = char(rng() & 0xFF);
    return b;
}

struct KnownAnswer
{
    int line = 0;
    QByteArray set;
    QByteArray key;
    QByteArray plaintext;
    QByteArray ciphertext;
};

// fromHex skips characters that are not hex digits, so the sizes alone prove nothing:
// "0123456789ABCDEG" has 16 characters and its 15 digits still give 8 bytes, 00 12 34 and so on.
// Only the conversion back to text shows the difference.
QByteArray blockFromHex(const QByteArray &hex)
{
    const QByteArray block = QByteArray::fromHex(hex);
    return hex.size() == 16 && block.size() == 8 && block.toHex().toUpper() == hex.toUpper() ? block
                                                                                           : QByteArray();
}

// Rows of tests/data/des_known_answers.tsv; a malformed row fails the test that reads it.
QList<KnownAnswer> readKnownAnswers()
{
    QFile file(QStringLiteral(WAVEPOST_TEST_DATA_DIR "/des_known_answers.tsv"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.errorString().toStdString();
    QList<KnownAnswer> rows;
    bool headerSeen = false;
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Counted before comments and blank lines are skipped, so the number matches the line in
        // the file.
        ++lineNumber;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split('\t');
        if (!headerSeen) {
            EXPECT_EQ(fields, (QList<QByteArray>{"set", "key", "plaintext", "ciphertext"}));
            headerSeen = true;
            continue;
        }
        EXPECT_EQ(fields.size(), 4) << "line " << lineNumber;
        // EXPECT_EQ records the failure and goes on, and an ASSERT cannot be used in a function
        // that returns a value; this keeps the indexing below within four fields.
        if (fields.size() != 4)
            continue;
        KnownAnswer row{lineNumber, fields[0], blockFromHex(fields[1]), blockFromHex(fields[2]),
                        blockFromHex(fields[3])};
        EXPECT_FALSE(row.key.isEmpty() || row.plaintext.isEmpty() || row.ciphertext.isEmpty())
            << "line " << lineNumber << " does not hold three 8-byte hex blocks";
        rows << row;
    }
    return rows;
}

TEST(Des, KnownAnswersInBothDirectionsAndWithParityBitsFlipped)
{
    const QList<KnownAnswer> rows = readKnownAnswers();
    // 64 variable-plaintext, 56 variable-key and 2 worked examples.
    ASSERT_EQ(rows.size(), 122);
    for (const KnownAnswer &row : rows) {
        SCOPED_TRACE(testing::Message() << "line " << row.line << " (" << row.set.toStdString() << ")");
        EXPECT_EQ(encipher(row.key, row.plaintext), row.ciphertext);
        EXPECT_EQ(decipher(row.key, row.ciphertext), row.plaintext);
        // The low bit of each key byte is parity and takes no part.
        const QByteArray flipped = withParityFlipped(row.key);
        EXPECT_EQ(encipher(flipped, row.plaintext), row.ciphertext);
        EXPECT_EQ(decipher(flipped, row.ciphertext), row.plaintext);
    }
}

TEST(Des, ManyBlocksInOneCallEqualOneCallPerBlockAndTouchNothingElse)
{
    std::mt19937 rng(20240611);
    const QByteArray key = randomBytes(rng, 8);
    const QByteArray repeated = randomBytes(rng, 8);
    // Five blocks, 40 bytes, of which blocks 0 and 2 are equal; the last check relies on that.
    const QByteArray input = repeated + randomBytes(rng, 8) + repeated + randomBytes(rng, 16);
    const uint32_t count = uint32_t(input.size() / 8);

    // Guard bytes after the last block must survive.
    QByteArray enciphered(input.size() + 8, char(0xA5));
    EXPECT_EQ(DesEnCrypt(bytes(key), bytes(input), bytes(enciphered), count), 0);
    EXPECT_EQ(enciphered.mid(input.size()), QByteArray(8, char(0xA5)));
    enciphered.chop(8);

    QByteArray deciphered(input.size() + 8, char(0x5A));
    EXPECT_EQ(DesDeCrypt(bytes(key), bytes(enciphered), bytes(deciphered), count), 0);
    EXPECT_EQ(deciphered.mid(input.size()), QByteArray(8, char(0x5A)));
    deciphered.chop(8);

    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(testing::Message() << "block " << i);
        EXPECT_EQ(enciphered.mid(i * 8, 8), encipher(key, input.mid(i * 8, 8)));
        EXPECT_EQ(deciphered.mid(i * 8, 8), input.mid(i * 8, 8));
    }
    // No chaining: equal plaintext blocks give equal ciphertext blocks.
    EXPECT_EQ(enciphered.mid(0, 8), enciphered.mid(16, 8));
}

TEST(Des, CountZeroWritesNothingAndReturnsZero)
{
    const QByteArray key("\x13\x34\x57\x79\x9B\xBC\xDF\xF1", 8);
    const QByteArray input("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8);
    // With this fill a stray write shows, one of zeros included.
    QByteArray output(8, char(0xC3));
    EXPECT_EQ(DesEnCrypt(bytes(key), bytes(input), bytes(output), 0), 0);
    EXPECT_EQ(output, QByteArray(8, char(0xC3)));
    EXPECT_EQ(DesDeCrypt(bytes(key), bytes(input), bytes(output), 0), 0);
    EXPECT_EQ(output, QByteArray(8, char(0xC3)));
}

TEST(Des, InPlaceGivesTheSameBytesAsSeparateBuffers)
{
    std::mt19937 rng(7);
    const QByteArray key = randomBytes(rng, 8);
    const QByteArray plaintext = randomBytes(rng, 24);
    const QByteArray expected = encipher(key, plaintext);

    QByteArray buffer = plaintext;
    // The buffer is not const, so both arguments use the detaching overload and get the same
    // address, while plaintext keeps its bytes for the last comparison.
    EXPECT_EQ(DesEnCrypt(bytes(key), bytes(buffer), bytes(buffer), 3), 0);
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(DesDeCrypt(bytes(key), bytes(buffer), bytes(buffer), 3), 0);
    EXPECT_EQ(buffer, plaintext);
}

TEST(Des, DecipherUndoesEncipherForRandomKeysOfAnyParity)
{
    std::mt19937 rng(46);
    for (int i = 0; i < 500; ++i) {
        const QByteArray key = randomBytes(rng, 8);
        const QByteArray plaintext = randomBytes(rng, 8);
        SCOPED_TRACE(testing::Message() << "key " << key.toHex().toStdString() << " block "
                                        << plaintext.toHex().toStdString());
        const QByteArray ciphertext = encipher(key, plaintext);
        // Two functions that merely copied their input would pass the round trip below; this check
        // catches them.
        EXPECT_NE(ciphertext, plaintext);
        EXPECT_EQ(decipher(key, ciphertext), plaintext);
    }
}

} // namespace
