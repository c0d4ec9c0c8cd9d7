/*
 * Supplies sample letters as Unicode strings, together with the step that turns them into raw code
 * page bytes, so that a test can decode those bytes with no charset named and compare the result
 * with the string it began from. A caller walks the table, picks the line or the letter of an
 * entry and passes it to the encoder with that entry's charset name. The table is built once and
 * then only read, while each encoding opens and closes a converter of its own. A failed encoding
 * comes back as an empty array, which callers have to check before decoding.
 */
#pragma once
// Mail texts in the languages of Europe, each in the code page its mail
// programs write undeclared: one line and a letter of several paragraphs.
#include <QString>
#include <iconv.h>
#include <vector>

struct TCharsetText
{
    // Serves to label a failing case and takes no part in the conversion. It is not a unique key:
    // "ru" stands in two entries that differ in their charset.
    const char *Language;
    const char *Charset; // iconv name
    // Keep this free of line breaks, since it is also read as a raw header value. It has to be
    // guessable from its own few words.
    QString Line;
    // Paragraphs are separated by a bare "\n"; the body test turns each into "\r\n" before
    // encoding, so writing "\r\n" here would double the carriage returns.
    QString Letter;
};

// The returned reference stays valid between calls because it names a function-local static, built
// on the first call. As the function is inline, every source file that includes it shares the same
// table.
inline const std::vector<TCharsetText> &CharsetTexts()
{
    // Shared by the windows-1251 and KOI8-R entries, so each character must exist in both. An em
    // dash or «» quotes would encode in windows-1251 but make the KOI8-R conversion fail. It must
    // be defined before the table, whose initializer copies it.
    static const QString russian = QStringLiteral(
        "Уважаемый Иван Петрович!\n\n"
        "Направляю Вам во вложении исправленную редакцию договора и график работ на следующий месяц. "
        "Прошу обратить особое внимание на изменения в третьем разделе, касающиеся сроков оплаты и "
        "штрафных санкций. Если у Вас возникнут вопросы, я готов ответить на них в любое время.\n\n"
        "Следующая встреча состоится в четверг в десять часов утра в нашем офисе на Тверской улице. "
        "Также будет присутствовать главный бухгалтер.\n\n"
        "С уважением,\nСергей Кузнецов\nруководитель проекта");
    // Initializers follow the field order of the struct: language, charset, line, letter. A new
    // entry is picked up by the loops over the table without further change, but its text must fit
    // its code page completely.
    static const std::vector<TCharsetText> texts = {
        {"pl", "WINDOWS-1250", QStringLiteral("Zażółć gęślą jaźń"),
         QStringLiteral(
             "Dzień dobry Panie Tomaszu,\n\n"
             "w załączniku przesyłam poprawioną wersję umowy oraz harmonogram prac na przyszły miesiąc. "
             "Proszę zwrócić uwagę na zmiany w punkcie trzecim, dotyczące terminów płatności i kar umownych. "
             "Jeżeli wszystko się zgadza, prosiłbym o podpisanie dokumentu i odesłanie skanu do końca tygodnia.\n\n"
             "Spotkanie z zarządem zostało przełożone na czwartek, godzina dziesiąta. Będą obecni również "
             "przedstawiciele działu księgowości, więc warto przygotować krótkie podsumowanie wydatków za "
             "ostatni kwartał.\n\n"
             "Z poważaniem,\nGrzegorz Wiśniewski\nKierownik projektu")},
        {"cs", "WINDOWS-1250", QStringLiteral("Posílám vám dokumenty v příloze, děkuji."),
         QStringLiteral(
             "Dobrý den, paní Nováková,\n\n"
             "posílám vám v příloze upravenou nabídku a cenovou kalkulaci pro příští čtvrtletí. Prosím, "
             "projděte si zejména část týkající se dodacích lhůt, kde došlo k několika změnám oproti "
             "původnímu návrhu. Pokud budete mít jakékoli připomínky, neváhejte mě kontaktovat.\n\n"
             "Zároveň bych vás chtěl požádat o potvrzení termínu schůzky. Navrhuji úterý odpoledne ve "
             "čtrnáct hodin v naší kanceláři v Brně. Účast přislíbil také ředitel obchodního oddělení.\n\n"
             "S pozdravem\nJiří Dvořák\nobchodní zástupce")},
        {"hu", "WINDOWS-1250", QStringLiteral("Köszönöm szépen a gyors választ, üdvözlettel."),
         QStringLiteral(
             "Kedves Kovács Úr!\n\n"
             "Mellékelten küldöm a módosított szerződéstervezetet és a jövő hónapra vonatkozó ütemtervet. "
             "Kérem, különösen figyeljen a fizetési határidőkre vonatkozó részre, mert ott több változtatás "
             "történt az eredeti javaslathoz képest. Ha bármilyen kérdése lenne, szívesen állok "
             "rendelkezésére.\n\n"
             "A következő megbeszélést csütörtök délelőtt tíz órára tervezzük az irodánkban. Kérem, "
             "jelezze, hogy az időpont megfelelő-e Önnek.\n\n"
             "Üdvözlettel:\nSzőke Gábor\nprojektvezető")},
        {"de", "WINDOWS-1252", QStringLiteral("Grüße aus München, schöne Woche!"),
         QStringLiteral(
             "Sehr geehrte Frau Müller,\n\n"
             "anbei sende ich Ihnen die überarbeitete Fassung des Vertrags sowie den Zeitplan für die "
             "nächsten Wochen. Bitte beachten Sie besonders die Änderungen im dritten Abschnitt, die die "
             "Zahlungsfristen und die Gewährleistung betreffen. Falls Sie Fragen haben, stehe ich Ihnen "
             "gerne zur Verfügung.\n\n"
             "Das nächste Treffen findet am Donnerstag um zehn Uhr in unserem Büro in Düsseldorf statt. "
             "Für Getränke und ein kleines Frühstück ist gesorgt – „Kaffee“ inklusive.\n\n"
             "Mit freundlichen Grüßen\nJürgen Weiß\nProjektleiter")},
        {"fr", "WINDOWS-1252", QStringLiteral("Merci beaucoup, à bientôt et bonne journée !"),
         QStringLiteral(
             "Bonjour Madame Lefèvre,\n\n"
             "je vous prie de trouver ci-joint la version révisée du contrat ainsi que le calendrier "
             "prévisionnel des travaux pour le mois prochain. Je vous remercie de bien vouloir prêter une "
             "attention particulière aux modifications apportées au troisième paragraphe, qui concernent "
             "les délais de paiement et les pénalités.\n\n"
             "La prochaine réunion aura lieu jeudi à dix heures dans nos bureaux. Nous serons ravis de "
             "vous accueillir et de répondre à toutes vos questions éventuelles.\n\n"
             "Bien cordialement,\nFrançois Bélanger\nResponsable de projet")},
        {"es", "WINDOWS-1252", QStringLiteral("¿Podrías enviarme el informe mañana? Gracias."),
         QStringLiteral(
             "Estimado señor García:\n\n"
             "Le adjunto la versión corregida del contrato y el calendario de trabajo para el próximo mes. "
             "Le ruego que preste especial atención a los cambios en el tercer apartado, que afectan a los "
             "plazos de pago y a las penalizaciones. Si tiene alguna pregunta, no dude en ponerse en "
             "contacto conmigo.\n\n"
             "La próxima reunión tendrá lugar el jueves a las diez de la mañana en nuestra oficina de "
             "Málaga. También asistirá la directora del departamento de compras.\n\n"
             "Atentamente,\nJosé Martínez Ibáñez\nJefe de proyecto")},
        {"el", "WINDOWS-1253", QStringLiteral("Καλημέρα σας, σας ευχαριστώ πολύ για την απάντηση."),
         QStringLiteral(
             "Αγαπητέ κύριε Παπαδόπουλε,\n\n"
             "σας αποστέλλω συνημμένα την αναθεωρημένη έκδοση της σύμβασης καθώς και το χρονοδιάγραμμα "
             "των εργασιών για τον επόμενο μήνα. Παρακαλώ δώστε ιδιαίτερη προσοχή στις αλλαγές του "
             "Άρθρου 3, οι οποίες αφορούν τις προθεσμίες πληρωμής.\n\n"
             "Η επόμενη συνάντηση θα πραγματοποιηθεί την Πέμπτη στις δέκα το πρωί στα γραφεία μας στη "
             "Θεσσαλονίκη.\n\n"
             "Με εκτίμηση,\nΓιώργος Νικολάου\nΥπεύθυνος έργου")},
        {"ru", "WINDOWS-1251", QStringLiteral("Добрый день, высылаю документы во вложении."), russian},
        {"ru", "KOI8-R", QStringLiteral("Добрый день, высылаю документы во вложении."), russian},
    };
    return texts;
}

// Text in a charset, through iconv (every character of these texts exists
// in their charsets).
inline QByteArray EncodeCharsetText(const QString &text, const char *charset)
{
    const QByteArray utf8 = text.toUtf8();
    // iconv_open takes the target charset first and the source second.
    const iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == iconv_t(-1))
        return {};
    // Four output bytes per UTF-8 byte, plus 16, is ample for these single-byte pages. The 17
    // characters of "Zażółć gęślą jaźń" are 26 bytes in UTF-8, giving a buffer of 120.
    QByteArray out(utf8.size() * 4 + 16, '\0');
    // iconv wants a pointer to non-const input although it does not write to the text; it only
    // moves the pointer forward.
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size()), outLeft = size_t(out.size());
    char *o = out.data();
    // A character the charset lacks gives size_t(-1), since no transliteration is asked for. These
    // code pages keep no shift state, so one call completes the output.
    const bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != size_t(-1);
    // Closed before the result is tested, so the converter is released on failure too.
    iconv_close(cd);
    if (!ok)
        return {};
    out.resize(out.size() - qsizetype(outLeft));
    return out;
}
