# Precompiled headers for the targets built on Qt. Parsing Qt's headers is most of what compiling one of
# our files costs, and a reader's first build (scripts/run.sh) compiles each of them once; parsing the
# headers once per library saves about a quarter of that build's processor time. A compiler launcher
# (ccache) caches whole files instead, and ccache does not cache files compiled against a precompiled
# header unless told to, so the default is off when one is set.
# The fuzz targets are built by clang with sanitizers and are not where the time goes.
if(CMAKE_CXX_COMPILER_LAUNCHER OR YB_FUZZ)
    set(YB_PCH_DEFAULT OFF)
else()
    set(YB_PCH_DEFAULT ON)
endif()
option(YB_PCH "Precompile the Qt and standard headers of the viewer's libraries" ${YB_PCH_DEFAULT})

# The standard and Qt Core headers nearly every file of the Qt-based libraries includes.
set(YB_PCH_CORE
    <algorithm> <functional> <memory> <optional> <string> <vector>
    <QByteArray> <QFile> <QFileInfo> <QObject> <QPointer> <QString> <QStringList> <QTimer> <QUrl>)

# yb_precompile_headers(target header...): the core set and the given headers, parsed once for the
# target. A target's headers may only name modules the target links.
function(yb_precompile_headers target)
    if(YB_PCH)
        target_precompile_headers(${target} PRIVATE ${YB_PCH_CORE} ${ARGN})
    endif()
endfunction()
