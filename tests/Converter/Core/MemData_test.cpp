/*
 * Puts typed values into an in-memory table and checks the text its fields show, first for an
 * empty record, then for a filled one, then through a handler. Values are set between Edit and
 * Post.
 */
#include "MemData.h"
#include "xDateFormat.h"

#include <gtest/gtest.h>

TEST(MemDataTest, FieldsShowTheirValuesAsText)
{
    TMemData data;
    TMemField *text = data.AddField(QStringLiteral("Subject"), TFieldType::ftWideString);
    TMemField *flag = data.AddField(QStringLiteral("Flag"), TFieldType::ftBoolean);
    TMemField *real = data.AddField(QStringLiteral("Ratio"), TFieldType::ftFloat);
    TMemField *date = data.AddField(QStringLiteral("Date"), TFieldType::ftDateTime);
    TMemField *count = data.AddField(QStringLiteral("Count"), TFieldType::ftLargeint);
    data.Open();
    data.Append();
    data.Post();
    // A field without a value shows blank text, not "False" or "0".
    for (TMemField *field : {text, flag, real, date, count})
        EXPECT_EQ(field->DisplayText(), QString()) << field->FieldName().toStdString();

    data.Edit();
    text->SetAsString(QStringLiteral("Hello"));
    flag->SetAsBoolean(true);
    real->SetAsFloat(1234.5);
    date->SetAsFloat(45413.5);
    // This is 2^53 + 1, which a double cannot hold; a detour through floating point would show a
    // neighbouring number.
    count->SetAsLargeInt(9007199254740993LL);
    data.Post();
    EXPECT_EQ(text->DisplayText(), QStringLiteral("Hello"));
    EXPECT_EQ(flag->DisplayText(), QStringLiteral("True"));
    EXPECT_EQ(real->DisplayText(), QStringLiteral("1234.5"));
    EXPECT_EQ(date->DisplayText(), FormatDateTime(QStringLiteral("c"), 45413.5));
    EXPECT_EQ(count->DisplayText(), QStringLiteral("9007199254740993"));

    // A handler makes the text from the field's own.
    text->OnGetText = [](const TMemField &Sender, QString &Text, bool DisplayText) {
        EXPECT_TRUE(DisplayText);
        Text = Sender.FieldName() + u':' + Text;
    };
    EXPECT_EQ(text->DisplayText(), QStringLiteral("Subject:Hello"));
}
