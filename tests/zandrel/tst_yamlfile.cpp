// Typing of YAML values, shared by the settings store and the theme files:
// the cases where a YAML 1.1 loader and a naive reading part ways.
#include "support/testenv.h"

#include "zandrel/yamlfile.h"

#include <cmath>

using Kind = yamlfile::Scalar::Kind;
// QFETCH and addColumn carry each cell through Qt's meta-type system, so the enum has to be
// declared to it before it can be a column type.
Q_DECLARE_METATYPE(Kind)

class TestYamlfile : public QObject {
    Q_OBJECT
private slots:
    // `value`: the integer, the float or the text as the kind holds it.
    void typing_data()
    {
        QTest::addColumn<QByteArray>("yaml");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << QByteArray("v:") << Kind::Null << "" << "None";
        QTest::newRow("tilde") << QByteArray("v: ~") << Kind::Null << "" << "None";
        // Quotes make the difference between an empty text and a null: the same nothing without
        // them, as in the first row, is Null and shown as None.
        QTest::newRow("quoted empty") << QByteArray("v: ''") << Kind::Text << "" << "";
        QTest::newRow("On") << QByteArray("v: On") << Kind::Bool << "true" << "True";
        QTest::newRow("NO") << QByteArray("v: NO") << Kind::Bool << "false" << "False";
        QTest::newRow("mixed-case bool is text") << QByteArray("v: tRUE") << Kind::Text << "tRUE" << "tRUE";
        // A leading zero means base 8, and the sign is applied afterwards: 010 is 1 * 8 + 0, hence
        // -8 and not -10.
        QTest::newRow("octal") << QByteArray("v: -010") << Kind::Int << "-8" << "-8";
        // The underscore only groups digits, so this reads as binary 101.
        QTest::newRow("binary with _") << QByteArray("v: 0b1_01") << Kind::Int << "5" << "5";
        QTest::newRow("hex") << QByteArray("v: 0x1F") << Kind::Int << "31" << "31";
        // Colon-separated digits count in base 60: 1 * 60 + 30 = 90.
        QTest::newRow("base 60") << QByteArray("v: 1:30") << Kind::Int << "90" << "90";
        // Above 9223372036854775807, the largest signed 64-bit value, the number is not clipped or
        // turned into a float; its digits survive in the shown form.
        QTest::newRow("beyond 64 bits") << QByteArray("v: 99999999999999999999") << Kind::Other << ""
                                        << "99999999999999999999";
        QTest::newRow("float") << QByteArray("v: 2.50") << Kind::Float << "2.5" << "2.5";
        QTest::newRow("float without digits after the mark") << QByteArray("v: +1.") << Kind::Float << "1" << "1.0";
        QTest::newRow("float from the mark") << QByteArray("v: .5") << Kind::Float << "0.5" << "0.5";
        QTest::newRow("exponent") << QByteArray("v: 1.5e+3") << Kind::Float << "1500" << "1500.0";
        QTest::newRow("exponent without a mark is text") << QByteArray("v: 1e3") << Kind::Text << "1e3" << "1e3";
        // The sign covers the whole sum, -(1 * 60 + 30.5), while the shown form keeps the source
        // spelling, unlike 2.50 above.
        QTest::newRow("base-60 float") << QByteArray("v: -1:30.5") << Kind::Float << "-90.5" << "-1:30.5";
        QTest::newRow("infinity") << QByteArray("v: -.inf") << Kind::Float << "-inf" << "-inf";
        QTest::newRow("date") << QByteArray("v: 2024-01-01") << Kind::Other << "" << "2024-01-01";
        QTest::newRow("double-quoted number") << QByteArray("v: \"20\"") << Kind::Text << "20" << "20";
        QTest::newRow("str tag") << QByteArray("v: !!str 20") << Kind::Text << "20" << "20";
        QTest::newRow("other tag") << QByteArray("v: !!float 20") << Kind::Other << "" << "20";
        // The shown form nests: the number stays bare, the plain word gains quotes and the tilde
        // becomes None.
        QTest::newRow("mapping") << QByteArray("v: {a: [1, x, ~]}") << Kind::Other << "" << "{'a': [1, 'x', None]}";
    }
    void typing()
    {
        QFETCH(QByteArray, yaml);
        QFETCH(Kind, kind);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        const yamlfile::Result doc = yamlfile::parse(yaml);
        QCOMPARE(doc.status, yamlfile::Status::Ok);
        const yamlfile::Scalar s = yamlfile::scalar(doc.root["v"]);
        // QCOMPARE leaves the function on a mismatch, so the switch below reads only the field
        // that belongs to the kind the scalar reported.
        QCOMPARE(s.kind, kind);
        QCOMPARE(s.shown, shown);
        switch (kind) {
        case Kind::Bool:
            QCOMPARE(s.boolean, value == "true");
            break;
        case Kind::Int:
            QCOMPARE(s.integer, value.toLongLong());
            break;
        case Kind::Float:
            // Checks the sign too, so a positive infinity fails.
            if (value == "-inf")
                QVERIFY(std::isinf(s.real) && s.real < 0);
            else
                QCOMPARE(s.real, value.toDouble());
            break;
        case Kind::Text:
            QCOMPARE(s.text, value);
            break;
        case Kind::Null:
        // These kinds have no typed field to compare, which is why their rows leave the value
        // empty; the shown form was checked above.
        case Kind::Other:
            break;
        }
    }
};

ZANDREL_TEST_MAIN(TestYamlfile)
#include "tst_yamlfile.moc"
