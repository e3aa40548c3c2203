# Makes the page one file: web/index.html with each <script src="NAME">
# put in by the file's contents, the page's own comments left out. The
# scripts named in UNCOMMENTED are ours and go in without their whole-line
# // comments, which are for the source's readers and would only add to
# what every visit sends.
#   cmake -DPAGE=index.html -DSCRIPTS="velsidra.js;page.js" -DSCRIPT_DIRS="dir;dir"
#         -DUNCOMMENTED=page.js -DOUTPUT=out -P inline_page.cmake
file(READ "${PAGE}" page)
# The page's own comments, in its style sheet and between its elements, are
# for the source's readers too.
string(REGEX REPLACE "[ ]*/\\*([^*]|\\*+[^*/])*\\*+/\n?" "" page "${page}")
string(REGEX REPLACE "<!--([^-]|-[^-])*-->\n?" "" page "${page}")
# And the indentation of its lines, which only the source's readers see:
# the page has no <pre> with text of its own, and a line break still
# parts the words.
string(REGEX REPLACE "\n[ ]+" "\n" page "${page}")
list(LENGTH SCRIPTS count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET SCRIPTS ${i} name)
  list(GET SCRIPT_DIRS ${i} dir)
  file(READ "${dir}/${name}" body)
  list(FIND UNCOMMENTED "${name}" ours)
  if(NOT ours EQUAL -1)
    string(REGEX REPLACE "(^|\n)[ ]*//[^\n]*" "" body "${body}")
  endif()
  # The only way a script inlined into HTML can end early.
  string(TOLOWER "${body}" lower)
  string(FIND "${lower}" "</script" early)
  if(NOT early EQUAL -1)
    message(FATAL_ERROR "${name} holds \"</script\" and cannot be inlined into the page")
  endif()
  set(tag "<script src=\"${name}\"></script>")
  string(FIND "${page}" "${tag}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} has no ${tag}")
  endif()
  # Every script here runs on load: the comment has V8 compile each whole
  # when it first reads it, not skim each function and compile it again at
  # its first call.
  string(REPLACE "${tag}" "<script>\n//# allFunctionsCalledOnLoad\n${body}</script>" page "${page}")
endforeach()
file(WRITE "${OUTPUT}" "${page}")
