// CMarkup: the document object, its element index and the primitives that
// keep the index consistent with the text.
#include <string.h>

#include <algorithm>

#include <torvane/Markup.h>

#include "markup/Limits.h"
#include "markup/Tables.h"

// --- construction, copying -------------------------------------------------

CMarkup::CMarkup()
{
    x_InitMarkup();
    SetDoc(static_cast<const char*>(nullptr));
}

CMarkup::CMarkup(MCD_CSTR szDoc)
{
    x_InitMarkup();
    SetDoc(szDoc.pcsz);
}

CMarkup::CMarkup(int nFlags)
{
    x_InitMarkup();
    SetDoc(static_cast<const char*>(nullptr));
    SetDocFlags(nFlags);
}

CMarkup::CMarkup(const CMarkup& markup)
{
    x_InitMarkup();
    *this = markup;
}

CMarkup::~CMarkup()
{
    delete m_pSavedPosMaps;
    m_pSavedPosMaps = nullptr;
    x_FreeIndex();
    delete m_pPosIndex;
    m_pPosIndex = nullptr;
}

void CMarkup::x_InitMarkup()
{
    m_nParentPos = 0;
    m_nMainPos = 0;
    m_nChildPos = 0;
    m_nNextFreePos = 0;
    m_nNodeType = 0;
    m_nNodeStart = 0;
    m_nNodeLength = 0;
    m_nDocFlags = 0;
    m_pSavedPosMaps = new SavedPosMaps;
    m_pPosIndex = new ElemPosIndex;
}

void CMarkup::operator=(const CMarkup& markup)
{
    if (this == &markup)
        return;
    m_nParentPos = markup.m_nParentPos;
    m_nMainPos = markup.m_nMainPos;
    m_nChildPos = markup.m_nChildPos;
    m_nNextFreePos = markup.m_nNextFreePos;
    m_nNodeType = markup.m_nNodeType;
    m_nNodeStart = markup.m_nNodeStart;
    m_nNodeLength = markup.m_nNodeLength;
    m_strDocText = markup.m_strDocText;
    m_strResultText = markup.m_strResultText;
    m_nDocFlags = markup.m_nDocFlags;
    x_CopyIndex(*markup.m_pPosIndex, std::max(markup.m_nNextFreePos, 8));
    x_CopySavedPosMaps(*markup.m_pSavedPosMaps);
}

void CMarkup::x_FreeIndex()
{
    ElemPosIndex& index = *m_pPosIndex;
    for (int s = 0; s < index.nSegs; ++s)
        delete[] index.pSegs[s];
    delete[] index.pSegs;
    index.pSegs = nullptr;
    index.nSize = 0;
    index.nSegs = 0;
}

void CMarkup::x_CopyIndex(const ElemPosIndex& source, int nCount)
{
    x_FreeIndex();
    nCount = std::min(nCount, source.nSize);
    if (nCount <= 0)
        return;
    ElemPosIndex& index = *m_pPosIndex;
    const int nSegs = ((nCount - 1) >> ElemPosIndex::SegBits) + 1;
    index.pSegs = new ElemPos*[nSegs];
    index.nSegs = nSegs;
    for (int s = 0; s < nSegs; ++s) {
        const int nEntries = s + 1 < nSegs ? ElemPosIndex::SegSize : nCount - s * ElemPosIndex::SegSize;
        index.pSegs[s] = new ElemPos[nEntries];
        memcpy(static_cast<void*>(index.pSegs[s]), source.pSegs[s], sizeof(ElemPos) * static_cast<size_t>(nEntries));
    }
    index.nSize = nCount;
}

// --- the element index -------------------------------------------------------

bool CMarkup::x_AllocElemPos(int nNewSize)
{
    if (!nNewSize)
        nNewSize = m_nNextFreePos + m_nNextFreePos / 2;
    ElemPosIndex& index = *m_pPosIndex;
    if (nNewSize <= index.nSize)
        return true;
    const int nSegSize = ElemPosIndex::SegSize;
    const int nSegCur = index.nSize ? (index.nSize - 1) >> ElemPosIndex::SegBits : 0;
    int nSegNew = (nNewSize - 1) >> ElemPosIndex::SegBits;
    // A growth copies at most the last segment: one new segment per call.
    if (nSegNew > nSegCur + 1) {
        nSegNew = nSegCur + 1;
        nNewSize = (nSegCur + 2) * nSegSize;
    }
    if (index.nSegs <= nSegNew) {
        const int nCapacity = 2 * nSegNew + 4;
        ElemPos** pSegs = new ElemPos*[nCapacity];
        for (int s = 0; s < nCapacity; ++s)
            pSegs[s] = s < index.nSegs ? index.pSegs[s] : nullptr;
        delete[] index.pSegs;
        index.pSegs = pSegs;
        index.nSegs = nCapacity;
    }
    const int nUsed = index.nSize - nSegSize * nSegCur;
    if (nSegNew > nSegCur && nUsed < nSegSize) {
        ElemPos* pFull = new ElemPos[nSegSize];
        if (nUsed)
            memcpy(static_cast<void*>(pFull), index.pSegs[nSegCur], sizeof(ElemPos) * static_cast<size_t>(nUsed));
        delete[] index.pSegs[nSegCur];
        index.pSegs[nSegCur] = pFull;
    }
    ElemPos* pLast = new ElemPos[nNewSize - nSegSize * nSegNew];
    if (nSegNew == nSegCur && index.nSize) {
        memcpy(static_cast<void*>(pLast), index.pSegs[nSegCur], sizeof(ElemPos) * static_cast<size_t>(nUsed));
        delete[] index.pSegs[nSegCur];
    }
    index.pSegs[nSegNew] = pLast;
    index.nSize = nNewSize;
    return true;
}

int CMarkup::x_GetFreePos()
{
    if (m_nNextFreePos >= m_pPosIndex->nSize)
        x_AllocElemPos(m_nNextFreePos + m_nNextFreePos / 2);
    return m_nNextFreePos++;
}

void CMarkup::x_SetPos(int nParent, int nMain, int nChild)
{
    m_nParentPos = nParent;
    m_nMainPos = nMain;
    m_nChildPos = nChild;
    m_nNodeStart = 0;
    m_nNodeLength = 0;
    m_nNodeType = nMain ? NodeElement : 0;
}

void CMarkup::x_LinkElem(int nParent, int nBefore, int i)
{
    ElemPos& elem = ELEM(i);
    ElemPos& parent = ELEM(nParent);
    elem.nParent = nParent;
    if (nBefore) {
        ElemPos& before = ELEM(nBefore);
        elem.nBits &= ~static_cast<unsigned>(PosFirstChild);
        elem.nNextSibling = before.nNextSibling;
        if (elem.nNextSibling)
            ELEM(elem.nNextSibling).nPrevSibling = i;
        else
            ELEM(parent.nFirstChild).nPrevSibling = i;
        before.nNextSibling = i;
        elem.nPrevSibling = nBefore;
    } else {
        elem.nBits |= PosFirstChild;
        if (const int f = parent.nFirstChild) {
            ElemPos& first = ELEM(f);
            elem.nNextSibling = f;
            elem.nPrevSibling = first.nPrevSibling;
            first.nPrevSibling = i;
            first.nBits &= ~static_cast<unsigned>(PosFirstChild);
        } else {
            elem.nNextSibling = 0;
            elem.nPrevSibling = i;
        }
        parent.nFirstChild = i;
    }
}

int CMarkup::x_UnlinkElem(int i)
{
    ElemPos& elem = ELEM(i);
    ElemPos& parent = ELEM(elem.nParent);
    int nResult = 0;
    if (elem.nBits & PosFirstChild) {
        if (const int n = elem.nNextSibling) {
            ElemPos& next = ELEM(n);
            parent.nFirstChild = n;
            next.nPrevSibling = elem.nPrevSibling;
            next.nBits |= PosFirstChild;
        } else {
            parent.nFirstChild = 0;
        }
    } else {
        const int p = elem.nPrevSibling;
        ELEM(p).nNextSibling = elem.nNextSibling;
        if (elem.nNextSibling)
            ELEM(elem.nNextSibling).nPrevSibling = p;
        else
            ELEM(parent.nFirstChild).nPrevSibling = p;
        nResult = p;
    }
    x_ReleaseSubDoc(i);
    return nResult;
}

int CMarkup::x_ReleasePos(int i)
{
    ElemPos& elem = ELEM(i);
    elem.nBits = PosDeleted;
    return elem.nNextSibling;
}

int CMarkup::x_ReleaseSubDoc(int i)
{
    const int nNext = ELEM(i).nNextSibling;
    // Depth first over the descendants without a stack: down through first
    // children, along siblings, back up through parents.
    int nPos = i;
    bool bDescend = true;
    for (;;) {
        ElemPos& elem = ELEM(nPos);
        if (bDescend && elem.nFirstChild) {
            nPos = elem.nFirstChild;
            continue;
        }
        if (nPos == i) {
            x_ReleasePos(i);
            break;
        }
        const int nSibling = elem.nNextSibling;
        const int nParent = elem.nParent;
        x_ReleasePos(nPos);
        if (nSibling) {
            nPos = nSibling;
            bDescend = true;
        } else {
            nPos = nParent;
            bDescend = false;
        }
    }
    return nNext;
}

// --- text changes and index shifts -------------------------------------------

void CMarkup::x_DocChange(int nLeft, int nReplace, const CString& strInsert)
{
    const int nDocLength = m_strDocText.GetLength();
    const int nInsLength = strInsert.GetLength();
    // Edits check the limit before they change anything; this one guards
    // the buffer whatever a caller asked.
    if (nLeft < 0 || nReplace < 0 || nLeft + static_cast<long long>(nReplace) > nDocLength
        || !torvane::markup::DocCanGrow(nDocLength, static_cast<long long>(nInsLength) - nReplace))
        return;
    const int nNewLength = nDocLength - nReplace + nInsLength;
    int nRoom = m_strDocText.GetAllocLength();
    if (nNewLength > nRoom)
        nRoom = torvane::markup::DocRoom(nNewLength);
    char* pDoc = m_strDocText.GetBuffer(nRoom);
    if (nInsLength != nReplace && nLeft + nReplace < nDocLength)
        memmove(pDoc + nLeft + nInsLength, pDoc + nLeft + nReplace, static_cast<size_t>(nDocLength - nLeft - nReplace));
    if (nInsLength)
        memcpy(pDoc + nLeft, strInsert.GetString(), static_cast<size_t>(nInsLength));
    m_strDocText.ReleaseBuffer(nNewLength);
}

void CMarkup::x_Adjust(int i, int nShift, bool bAfterPos)
{
    if (!ELEM(i).nOpenTagSize)
        return;
    int nPosTop = ELEM(i).nParent;
    int nPos = i;
    bool bFirst = true;
    for (;;) {
        ElemPos& elem = ELEM(nPos);
        int nNext;
        if (nPos != nPosTop && !(bFirst && bAfterPos) && elem.nFirstChild) {
            nNext = elem.nFirstChild;
        } else {
            if (nPos == nPosTop)
                nPosTop = elem.nParent;
            nNext = elem.nNextSibling;
            if (!nNext) {
                // Climb to the first ancestor below the tracked one that has a
                // next sibling; reaching the tracked ancestor means its turn.
                int nUp = elem.nParent;
                while (nUp != nPosTop && !ELEM(nUp).nNextSibling)
                    nUp = ELEM(nUp).nParent;
                nNext = nUp == nPosTop ? nPosTop : ELEM(nUp).nNextSibling;
            }
        }
        bFirst = false;
        ElemPos& next = ELEM(nNext);
        if (nNext == nPosTop)
            next.nSpan += nShift;
        else
            next.nOffset += nShift;
        nPos = nNext;
        if (!next.nOpenTagSize)
            break;
    }
}

void CMarkup::x_AdjustForNode(int nParent, int i, int nShift)
{
    if (!i) {
        if (const int f = ELEM(nParent).nFirstChild) {
            ELEM(f).nOffset += nShift;
            x_Adjust(f, nShift, false);
            return;
        }
        ELEM(nParent).nSpan += nShift;
        i = nParent;
    }
    x_Adjust(i, nShift, true);
}

// --- the document ----------------------------------------------------------------

bool CMarkup::SetDoc(const char* szDoc)
{
    if (szDoc && torvane::markup::DocLength(strlen(szDoc)) < 0) {
        // Longer than a document can be: refused whole, the document empty.
        m_strDocText.Empty();
        x_FreeIndex();
        m_strResultText.Empty();
        x_ParseDoc();
        AddResultEntry(m_strResultText, "document_too_long");
        return false;
    }
    if (szDoc) {
        m_strDocText = szDoc;
    } else {
        m_strDocText.Empty();
        x_FreeIndex();
    }
    m_strResultText.Empty();
    return x_ParseDoc();
}

bool CMarkup::SetDoc(const CString& strDoc)
{
    m_strDocText = strDoc;
    m_strResultText.Empty();
    return x_ParseDoc();
}

bool CMarkup::IsWellFormed()
{
    if (!m_pPosIndex->nSize)
        return false;
    const ElemPos& doc = ELEM(0);
    return !(doc.nBits & PosIllFormed) && doc.nFirstChild && !ELEM(doc.nFirstChild).nNextSibling;
}
