// CMarkup files and result reports: reading and writing whole text files in
// their encodings, and the result entries that describe each step.
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include <torvane/Markup.h>

#include "markup/Limits.h"

namespace
{

struct ByteOrderMark {
    const char* szBytes;
    int nLength;
    const char* szEncoding;
    int nFlag;
};
const ByteOrderMark kMarks[] = {
    { "\xEF\xBB\xBF", 3, "UTF-8", CMarkup::DocUtf8Bom },
    { "\xFF\xFE", 2, "UTF-16LE", CMarkup::DocUtf16Le },
    { "\xFE\xFF", 2, "UTF-16BE", CMarkup::DocUtf16Be },
};

// Entry attribute choices of AddResultEntry
enum {
    kEntryCount = 0x01,
    kEntryType = 0x02,
    kEntryNumber = 0x04,
    kEntryEncoding = 0x08,
    kEntryLength = 0x10,
    kEntryFind = 0x20,
    kEntryMsg = 0x40,
};

const char* ValueAttribute(int nFlags)
{
    if (nFlags & kEntryType)
        return "type";
    if (nFlags & kEntryEncoding)
        return "encoding";
    if (nFlags & kEntryMsg)
        return "msg";
    return "tagname";
}

const char* NumberAttribute(int nFlags)
{
    if (nFlags & kEntryNumber)
        return "n";
    if (nFlags & kEntryCount)
        return "count";
    if (nFlags & kEntryLength)
        return "length";
    return nullptr;
}

void SwapUnits(unsigned char* p, int nUnits)
{
    for (int u = 0; u < nUnits; ++u, p += 2) {
        const unsigned char c = p[0];
        p[0] = p[1];
        p[1] = c;
    }
}

} // namespace

// --- result entries ----------------------------------------------------------------

void CMarkup::AddResultEntry(
    CString& strResult, const char* szName, const char* szValue, int nFlags, int n, int nOffset2)
{
    if (strResult.GetLength() > 999)
        return;
    const char* szNumber = NumberAttribute(nFlags);
    if (!szNumber && n != -1)
        szNumber = "offset";
    if (nFlags & kEntryFind) {
        CMarkup mResult(strResult);
        if (mResult.FindElem(szName)) {
            if (szValue)
                mResult.SetAttrib(ValueAttribute(nFlags), szValue);
            if (szNumber)
                mResult.SetAttrib(szNumber, n);
            if (nOffset2 != -1)
                mResult.SetAttrib("offset2", nOffset2);
        }
        strResult = mResult.GetDoc();
        return;
    }
    // A new entry goes at the end, its attributes in this order: the same text
    // an empty element added without line breaks, then given its attributes,
    // would make.
    strResult += '<';
    strResult += szName;
    if (szValue) {
        strResult += ' ';
        strResult += ValueAttribute(nFlags);
        strResult += "=\"";
        strResult += EscapeText(szValue, EscQuotes);
        strResult += '"';
    }
    if (szNumber)
        strResult.AppendFormat(" %s=\"%d\"", szNumber, n);
    if (nOffset2 != -1)
        strResult.AppendFormat(" offset2=\"%d\"", nOffset2);
    strResult += "/>";
}

CString CMarkup::GetError() const
{
    CMarkup mResult(m_strResultText);
    CString strError;
    bool bParserMessage = false;
    while (mResult.FindElem()) {
        const CString strName = mResult.GetTagName();
        CString strMessage;
        bool bParser = true;
        if (strName == "root_has_sibling") {
            strMessage = "root element has sibling";
        } else if (strName == "no_root_element") {
            strMessage = "no root element";
        } else if (strName == "lone_end_tag") {
            strMessage = "lone end tag '" + mResult.GetAttrib("tagname") + "' at offset " + mResult.GetAttrib("offset");
        } else if (strName == "unended_start_tag") {
            strMessage = "start tag '" + mResult.GetAttrib("tagname") + "' at offset " + mResult.GetAttrib("offset")
                + " expecting end tag at offset " + mResult.GetAttrib("offset2");
        } else if (strName == "first_tag_syntax") {
            strMessage = "tag syntax error at offset " + mResult.GetAttrib("offset") + " expecting tag name / ! or ?";
        } else if (strName == "exclamation_tag_syntax") {
            strMessage = "tag syntax error at offset " + mResult.GetAttrib("offset") + " expecting 'DOCTYPE' [ or -";
        } else if (strName == "doctype_tag_syntax") {
            strMessage = "tag syntax error at offset " + mResult.GetAttrib("offset") + " expecting markup declaration";
        } else if (strName == "comment_tag_syntax") {
            strMessage = "tag syntax error at offset " + mResult.GetAttrib("offset") + " expecting - to begin comment";
        } else if (strName == "cdata_section_syntax") {
            strMessage = "tag syntax error at offset " + mResult.GetAttrib("offset") + " expecting 'CDATA'";
        } else if (strName == "unterminated_tag_syntax") {
            strMessage = "unterminated tag at offset " + mResult.GetAttrib("offset");
        } else if (strName == "tag_too_long") {
            strMessage = "tag too long at offset " + mResult.GetAttrib("offset");
        } else if (strName == "document_too_long") {
            strMessage = "document too long";
        } else {
            bParser = false;
            if (strName == "file_error") {
                strMessage = mResult.GetAttrib("msg");
            } else if (strName == "bom") {
                strMessage = "BOM +";
            } else if (strName == "read" || strName == "write" || strName == "converted_to"
                || strName == "converted_from") {
                if (strName == "converted_to")
                    strMessage = "to ";
                const CString strEncoding = mResult.GetAttrib("encoding");
                if (!strEncoding.IsEmpty())
                    strMessage += strEncoding + " ";
                strMessage += "length " + mResult.GetAttrib("length");
                if (strName == "converted_from")
                    strMessage += " to";
            } else if (strName == "nulls_removed") {
                strMessage = "removed " + mResult.GetAttrib("count") + " nulls";
            } else if (strName == "conversion_loss") {
                strMessage = "(chars lost in conversion!)";
            } else if (strName == "utf8_detection") {
                strMessage = "(used UTF-8 detection)";
            } else if (strName == "endian_swap") {
                strMessage = "endian swap";
            }
        }
        if (bParser) {
            // Only the first of the parser's findings is told.
            if (bParserMessage)
                continue;
            bParserMessage = true;
        }
        if (strMessage.IsEmpty())
            continue;
        if (!strError.IsEmpty())
            strError += ' ';
        strError += strMessage;
    }
    return strError;
}

// --- the file object ----------------------------------------------------------------

namespace
{

// One read or one write of a whole text file.
class TextFile
{
public:
    explicit TextFile(int nDocFlags)
        : m_nDocFlags(nDocFlags)
    {
    }
    ~TextFile()
    {
        if (pFile)
            fclose(pFile);
    }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    bool FileOpen(const char* szFile);
    bool FileRead(void* pBuffer);
    bool FileReadText(CString& strDoc);
    bool FileWrite(const void* pBuffer, bool bMayChange);
    bool FileWriteText(const CString& strDoc);
    bool FileErrorEntry();
    bool FileClose();
    bool Reading() const { return m_nDocFlags & CMarkup::DocModeRead; }

    FILE* pFile = nullptr;
    int m_nDocFlags;
    int nBytesToRead = 0;
    int nFileSize = 0;
    int nBytesDone = 0;
    int nUnitSize = 1;
    int nUnits = 0;
    CString strReport;
    CString strEncoding;

private:
    // Converts a buffer into strOut, measuring first; with a source that no
    // conversion can take (an encoding the platform does not offer) the bytes
    // are kept as they are, so that nothing is lost, and the loss is reported.
    bool Convert(const char* szFrom, const void* pFrom, int nFromLength, const char* szTo, CString& strOut,
        const char* pRaw, int nRawLength);
};

// Helpers to reach the protected static members of CMarkup from the file
// object, which is no part of the class interface.
struct MarkupAccess : CMarkup {
    using CMarkup::AddResultEntry;
    using CMarkup::EncodingConverter;
    using CMarkup::EncodingsDiffer;
};

// Runs a C library call that fails with errno; a failure that the platform did
// not describe is described as nFallback.
template <typename Call> bool CrtCall(Call call, DWORD nFallback)
{
    SetLastError(ERROR_SUCCESS);
    if (call())
        return true;
    if (GetLastError() == ERROR_SUCCESS)
        SetLastError(nFallback);
    return false;
}

bool TextFile::FileErrorEntry()
{
    const DWORD nError = GetLastError();
    char szMessage[101] = {};
    if (!FormatMessageA(
            FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, nError, 0, szMessage, 100, nullptr))
        szMessage[0] = '\0';
    szMessage[100] = '\0';
    szMessage[strcspn(szMessage, "\r\n")] = '\0';
    MarkupAccess::AddResultEntry(
        strReport, "file_error", szMessage, kEntryMsg | kEntryNumber, static_cast<int>(nError));
    return false;
}

bool TextFile::FileOpen(const char* szFile)
{
    strReport.Empty();
    const bool bAppend = !Reading() && (m_nDocFlags & CMarkup::DocModeAppend);
    const char* szMode = bAppend ? "ab" : Reading() ? "rb" : "wb";
    if (!CrtCall([&] { return (pFile = fopen(szFile ? szFile : "", szMode)) != nullptr; }, ERROR_OPEN_FAILED))
        return FileErrorEntry();
    nUnitSize = 1;
    int nMarkLength = 0;
    if (Reading()) {
        long nSize = -1;
        if (!CrtCall([&] { return fseek(pFile, 0, SEEK_END) == 0 && (nSize = ftell(pFile)) >= 0; }, ERROR_SEEK))
            return FileErrorEntry();
        if (nSize > torvane::markup::kMaxDocLength) {
            SetLastError(ERROR_FILE_TOO_LARGE);
            return FileErrorEntry();
        }
        nFileSize = static_cast<int>(nSize);
        rewind(pFile);
        const int nTop = nFileSize < 1024 ? nFileSize : 1024;
        if (nTop) {
            char szTop[1025];
            if (!CrtCall([&] { return fread(szTop, static_cast<size_t>(nTop), 1, pFile) == 1; }, ERROR_READ_FAULT))
                return FileErrorEntry();
            szTop[nTop] = '\0';
            m_nDocFlags &= ~(CMarkup::DocUtf16Le | CMarkup::DocUtf8Bom | CMarkup::DocUtf16Be);
            for (const ByteOrderMark& mark : kMarks) {
                if (nTop >= mark.nLength && memcmp(szTop, mark.szBytes, static_cast<size_t>(mark.nLength)) == 0) {
                    m_nDocFlags |= mark.nFlag;
                    strEncoding = mark.szEncoding;
                    nUnitSize = mark.nLength == 2 ? 2 : 1;
                    nMarkLength = mark.nLength;
                    break;
                }
            }
            if (!nMarkLength) {
                strEncoding = CMarkup::GetDeclaredEncoding(szTop);
                if (strEncoding.IsEmpty() && szTop[0] == '<')
                    strEncoding = "UTF-8";
            }
            if (!CrtCall([&] { return fseek(pFile, nMarkLength, SEEK_SET) == 0; }, ERROR_SEEK))
                return FileErrorEntry();
        }
        nBytesDone = nMarkLength;
    } else {
        if (bAppend) {
            long nSize = -1;
            if (!CrtCall([&] { return fseek(pFile, 0, SEEK_END) == 0 && (nSize = ftell(pFile)) >= 0; }, ERROR_SEEK))
                return FileErrorEntry();
            nFileSize = nSize > INT_MAX ? INT_MAX : static_cast<int>(nSize);
        }
        for (const ByteOrderMark& mark : kMarks) {
            if (m_nDocFlags & mark.nFlag) {
                strEncoding = mark.szEncoding;
                nUnitSize = mark.nLength == 2 ? 2 : 1;
                if (!nFileSize) {
                    if (!CrtCall([&] { return fwrite(mark.szBytes, static_cast<size_t>(mark.nLength), 1, pFile) == 1; },
                            ERROR_WRITE_FAULT))
                        return FileErrorEntry();
                    nMarkLength = mark.nLength;
                }
                break;
            }
        }
        nBytesDone = bAppend ? nFileSize : nMarkLength;
    }
    if (nMarkLength)
        MarkupAccess::AddResultEntry(strReport, "bom");
    return true;
}

bool TextFile::FileRead(void* pBuffer)
{
    if (nBytesToRead
        && !CrtCall([&] { return fread(pBuffer, static_cast<size_t>(nBytesToRead), 1, pFile) == 1; }, ERROR_READ_FAULT))
        return FileErrorEntry();
    nUnits = nBytesToRead / nUnitSize;
    nBytesDone += nBytesToRead;
    MarkupAccess::AddResultEntry(strReport, "read", strEncoding, kEntryEncoding | kEntryLength, nUnits);

    // Zero units would end the text early: they are removed.
    int nRemoved = 0;
    if (nUnitSize == 1) {
        auto* p = static_cast<char*>(pBuffer);
        char* pZero = static_cast<char*>(memchr(p, 0, static_cast<size_t>(nUnits)));
        if (pZero) {
            char* pOut = pZero;
            for (char* pIn = pZero; pIn < p + nUnits; ++pIn)
                if (*pIn)
                    *pOut++ = *pIn;
            nRemoved = static_cast<int>(p + nUnits - pOut);
        }
    } else {
        auto* p = static_cast<unsigned char*>(pBuffer);
        int nOut = 0;
        for (int u = 0; u < nUnits; ++u) {
            if (p[2 * u] || p[2 * u + 1]) {
                if (nOut != u) {
                    p[2 * nOut] = p[2 * u];
                    p[2 * nOut + 1] = p[2 * u + 1];
                }
                ++nOut;
            }
        }
        nRemoved = nUnits - nOut;
    }
    if (nRemoved) {
        MarkupAccess::AddResultEntry(strReport, "nulls_removed", nullptr, kEntryCount, nRemoved);
        nUnits -= nRemoved;
    }
    if (nUnitSize == 2 && (m_nDocFlags & CMarkup::DocUtf16Be)) {
        SwapUnits(static_cast<unsigned char*>(pBuffer), nUnits);
        MarkupAccess::AddResultEntry(strReport, "endian_swap");
    }
    return true;
}

bool TextFile::Convert(const char* szFrom, const void* pFrom, int nFromLength, const char* szTo, CString& strOut,
    const char* pRaw, int nRawLength)
{
    MarkupAccess::EncodingConverter converter(szFrom, pFrom, nFromLength);
    const int nMeasured = converter.PerformConversion(nullptr, szTo);
    if (nFromLength && !nMeasured) {
        strOut.SetString(pRaw, nRawLength);
        return false;
    }
    converter.nToCount = nMeasured;
    char* pOut = strOut.GetBuffer(torvane::markup::RoomAndAHundredth(nMeasured));
    const int nProduced = converter.PerformConversion(pOut);
    strOut.ReleaseBuffer(nProduced);
    return !converter.nFailed;
}

bool TextFile::FileReadText(CString& strDoc)
{
    strReport.Empty();
    if (!nBytesToRead) {
        MarkupAccess::AddResultEntry(strReport, "read", strEncoding, kEntryEncoding | kEntryLength, 0);
        return true;
    }
    if (m_nDocFlags & (CMarkup::DocUtf16Le | CMarkup::DocUtf16Be)) {
        std::vector<unsigned char> buffer(static_cast<size_t>(nBytesToRead));
        if (!FileRead(buffer.data()))
            return false;
        const bool bLossless = Convert("UTF-16", buffer.data(), nUnits, "", strDoc, "", 0);
        MarkupAccess::AddResultEntry(strReport, "converted_to", "", kEntryEncoding | kEntryLength, strDoc.GetLength());
        if (!bLossless)
            MarkupAccess::AddResultEntry(strReport, "conversion_loss");
        return true;
    }
    const bool bUnknown = strEncoding.IsEmpty();
    if (!MarkupAccess::EncodingsDiffer(strEncoding, "")) {
        char* pDoc = strDoc.GetBuffer(torvane::markup::RoomAndAHundredth(nBytesToRead));
        const bool bRead = FileRead(pDoc);
        strDoc.ReleaseBuffer(bRead ? nUnits : 0);
        if (!bRead)
            return false;
        if (bUnknown) {
            int nNonAscii = 0;
            if (CMarkup::DetectUTF8(strDoc, strDoc.GetLength(), &nNonAscii)) {
                strEncoding = "UTF-8";
                MarkupAccess::AddResultEntry(strReport, "read", "UTF-8", kEntryFind | kEntryEncoding);
                if (nNonAscii) {
                    CString strAnsi;
                    const bool bLossless = Convert(
                        "UTF-8", strDoc.GetString(), strDoc.GetLength(), "", strAnsi, strDoc, strDoc.GetLength());
                    strDoc = static_cast<CString&&>(strAnsi);
                    MarkupAccess::AddResultEntry(
                        strReport, "converted_to", "", kEntryEncoding | kEntryLength, strDoc.GetLength());
                    if (!bLossless)
                        MarkupAccess::AddResultEntry(strReport, "conversion_loss");
                }
            }
            MarkupAccess::AddResultEntry(strReport, "utf8_detection");
        }
        return true;
    }
    std::vector<char> buffer(static_cast<size_t>(nBytesToRead) + 1);
    if (!FileRead(buffer.data()))
        return false;
    // A file without mark may still be declared (or named by the caller) as
    // UTF-16 or as 32-bit code points: the converter counts such a source in
    // its own units, never past the bytes read.
    int nFromLength = nUnits;
    const int nCodePage = CMarkup::GetEncodingCodePage(strEncoding);
    if (nCodePage == 1200)
        nFromLength = nUnits / 2;
    else if (nCodePage == 65005)
        nFromLength = nUnits / 4;
    const bool bLossless = Convert(strEncoding, buffer.data(), nFromLength, "", strDoc, buffer.data(), nUnits);
    MarkupAccess::AddResultEntry(strReport, "converted_to", "", kEntryEncoding | kEntryLength, strDoc.GetLength());
    if (!bLossless)
        MarkupAccess::AddResultEntry(strReport, "conversion_loss");
    return true;
}

bool TextFile::FileWrite(const void* pBuffer, bool bMayChange)
{
    const int nBytes = nUnits * nUnitSize;
    std::vector<unsigned char> copy;
    if (nUnitSize == 2 && (m_nDocFlags & CMarkup::DocUtf16Be)) {
        if (!bMayChange) {
            copy.assign(
                static_cast<const unsigned char*>(pBuffer), static_cast<const unsigned char*>(pBuffer) + nBytes);
            pBuffer = copy.data();
        }
        SwapUnits(static_cast<unsigned char*>(const_cast<void*>(pBuffer)), nUnits);
        MarkupAccess::AddResultEntry(strReport, "endian_swap");
    }
    if (nBytes
        && !CrtCall([&] { return fwrite(pBuffer, static_cast<size_t>(nBytes), 1, pFile) == 1; }, ERROR_WRITE_FAULT))
        return FileErrorEntry();
    nBytesDone += nBytes;
    MarkupAccess::AddResultEntry(strReport, "write", strEncoding, kEntryEncoding | kEntryLength, nUnits);
    return true;
}

bool TextFile::FileWriteText(const CString& strDoc)
{
    strReport.Empty();
    const int nLength = strDoc.GetLength();
    if (!nLength) {
        MarkupAccess::AddResultEntry(strReport, "write", strEncoding, kEntryEncoding | kEntryLength, 0);
        return true;
    }
    if (m_nDocFlags & (CMarkup::DocUtf16Le | CMarkup::DocUtf16Be)) {
        MarkupAccess::EncodingConverter converter("", strDoc.GetString(), nLength);
        const int nMeasured = converter.PerformConversion(nullptr, "UTF-16");
        std::vector<unsigned short> units(static_cast<size_t>(nMeasured) + 1);
        converter.nToCount = nMeasured;
        nUnits = converter.PerformConversion(units.data());
        MarkupAccess::AddResultEntry(strReport, "converted_from", "", kEntryEncoding | kEntryLength, nLength);
        // UTF-16 units are written in the host's order, little-endian.
        for (unsigned short& unit : units) {
            const unsigned char bytes[2]
                = { static_cast<unsigned char>(unit & 0xFF), static_cast<unsigned char>(unit >> 8) };
            memcpy(&unit, bytes, 2);
        }
        return FileWrite(units.data(), true);
    }
    if (!MarkupAccess::EncodingsDiffer(strEncoding, "")) {
        nUnits = nLength;
        return FileWrite(strDoc.GetString(), false);
    }
    CString strConverted;
    const bool bLossless = Convert("", strDoc.GetString(), nLength, strEncoding, strConverted, strDoc, nLength);
    MarkupAccess::AddResultEntry(strReport, "converted_from", "", kEntryEncoding | kEntryLength, nLength);
    if (!bLossless)
        MarkupAccess::AddResultEntry(strReport, "conversion_loss");
    nUnits = strConverted.GetLength();
    return FileWrite(strConverted.GetString(), false);
}

bool TextFile::FileClose()
{
    FILE* pClose = pFile;
    pFile = nullptr;
    if (!CrtCall([&] { return fclose(pClose) == 0; }, ERROR_WRITE_FAULT))
        return FileErrorEntry();
    return true;
}

// Settles the encoding with the caller's: a non-empty other encoding replaces
// the file's for a file of one-byte units; otherwise the caller learns the
// file's.
void SettleEncoding(TextFile& file, CString* pstrEncoding)
{
    if (!pstrEncoding)
        return;
    if (!pstrEncoding->IsEmpty() && file.nUnitSize == 1
        && MarkupAccess::EncodingsDiffer(*pstrEncoding, file.strEncoding))
        file.strEncoding = *pstrEncoding;
    else
        *pstrEncoding = file.strEncoding;
}

} // namespace

// --- reading and writing ---------------------------------------------------------------

bool CMarkup::ReadTextFile(
    MCD_CSTR szFile, CString& strDoc, CString* pstrResult, int* pnDocFlags, CString* pstrEncoding)
{
    TextFile file((pnDocFlags ? *pnDocFlags : 0) | DocModeRead);
    bool bSuccess = file.FileOpen(szFile);
    if (pstrResult)
        *pstrResult = file.strReport;
    strDoc.Empty();
    if (!bSuccess)
        return false;
    SettleEncoding(file, pstrEncoding);
    file.nBytesToRead = file.nFileSize - file.nBytesDone;
    bSuccess = file.FileReadText(strDoc);
    file.FileClose();
    file.m_nDocFlags &= ~(DocModeRead | DocModeWrite | DocModeAppend);
    if (pstrResult)
        *pstrResult += file.strReport;
    if (pnDocFlags)
        *pnDocFlags = file.m_nDocFlags;
    return bSuccess;
}

bool CMarkup::WriteTextFile(
    MCD_CSTR szFile, const CString& strDoc, CString* pstrResult, int* pnDocFlags, CString* pstrEncoding)
{
    TextFile file((pnDocFlags ? *pnDocFlags : 0) | DocModeWrite);
    bool bSuccess = file.FileOpen(szFile);
    if (pstrResult)
        *pstrResult = file.strReport;
    if (!bSuccess)
        return false;
    if (file.strEncoding.IsEmpty() && !strDoc.IsEmpty()) {
        file.strEncoding = GetDeclaredEncoding(strDoc);
        if (file.strEncoding.IsEmpty())
            file.strEncoding = "UTF-8";
    }
    SettleEncoding(file, pstrEncoding);
    bSuccess = file.FileWriteText(strDoc);
    // Buffered bytes reach the file at the close: its failure fails the write.
    if (!file.FileClose())
        bSuccess = false;
    file.m_nDocFlags &= ~(DocModeRead | DocModeWrite | DocModeAppend);
    if (pstrResult)
        *pstrResult += file.strReport;
    if (pnDocFlags)
        *pnDocFlags = file.m_nDocFlags;
    return bSuccess;
}

bool CMarkup::Load(MCD_CSTR szFile)
{
    const bool bRead = ReadTextFile(szFile, m_strDocText, &m_strResultText, &m_nDocFlags, nullptr);
    const bool bWellFormed = x_ParseDoc();
    return bRead && bWellFormed;
}

bool CMarkup::Save(MCD_CSTR szFile)
{
    return WriteTextFile(szFile, m_strDocText, &m_strResultText, &m_nDocFlags, nullptr);
}
