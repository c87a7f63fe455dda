// yearbook-ocr: the viewer's reading helper. It reads the words of one page at a time for the
// viewer that started it, speaking OcrProtocol.h on its standard input and output; see OcrHelper.h.
#include "search/OcrHelper.h"
#include "search/PageReader.h"

int main(int argc, char **argv)
{
    yb::InProcessReader reader;
    return yb::runOcrHelper(argc, argv, reader);
}
