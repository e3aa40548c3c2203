// The viewer's GLUT in the browser, in place of Emscripten's (linked with
// -sAUTO_JS_LIBRARIES=0 --js-library, beside its GL and GLU,
// web/library_gl.js, whose VGL it sets up on the context): exactly the GLUT
// calls its objects import. One window, the page's canvas; the display
// callback runs in an animation frame, as the browser's own drawing does;
// every key, to the keyboard or the special callback as freeglut hands it
// on, with the pointer's place; and the end, exit(), told to the page.
// Which keys the page keeps from the browser is the page's (page.js).
mergeInto(LibraryManager.library, {
  $GLUT__deps: ['$VGL'],
  // The first animation frame is asked for as the module starts, before
  // its code is compiled and main runs: asked for only once main has asked
  // for a redisplay, it would come a whole frame later.
  // And the page's context, made by its WebGL check with GLUT's attributes,
  // starts compiling the shaders then too, beside the module's code.
  // main's return, after glutMainLoop, goes to exit(0), which ends in
  // quit_ throwing ExitStatus(0) out of main; that one quit is let pass.
  // Every other quit, the viewer's exit(1) on Esc among them, throws.
  $GLUT__postset: 'GLUT.requestFrame();' +
                  'if (Module["preinitializedWebGLContext"]) VGL.setUp(Module["preinitializedWebGLContext"]);' +
                  // The module's bytes come from base64 inline in the page;
                  // the browser's own decoder takes a tenth of the time of
                  // Emscripten's loop over atob's string, where there is one.
                  'if (typeof intArrayFromBase64 == "function" && Uint8Array.fromBase64)' +
                  '  intArrayFromBase64 = function(s) { return Uint8Array.fromBase64(s); };' +
                  'GLUT.quit = quit_;' +
                  'quit_ = function(status, toThrow) {' +
                  '  if (GLUT.mainReturning) { GLUT.mainReturning = false; return; }' +
                  '  GLUT.quit(status, toThrow);' +
                  '};',
  $GLUT: {
    displayFunc: 0,
    reshapeFunc: 0,
    keyboardFunc: 0,
    specialFunc: 0,
    frameRequested: false,
    redisplayPosted: false,
    mainReturning: false,
    quit: null,
    ended: false,
    // The keys GLUT names, by KeyboardEvent.key, for the special callback:
    // freeglut's codes, the modifiers (by KeyboardEvent.location, left or
    // right) among them, which it hands on too.
    special: {
      F1: 1, F2: 2, F3: 3, F4: 4, F5: 5, F6: 6, F7: 7, F8: 8, F9: 9, F10: 10, F11: 11, F12: 12,
      ArrowLeft: 100, ArrowUp: 101, ArrowRight: 102, ArrowDown: 103, PageUp: 104, PageDown: 105,
      Home: 106, End: 107, Insert: 108, NumLock: 109, Clear: 110
    },
    modifiers: { Shift: 112, Control: 114, Alt: 116, Meta: 118 },
    // The keys that are characters to GLUT but not to KeyboardEvent.key.
    characters: { Enter: 13, Backspace: 8, Tab: 9, Escape: 27, Delete: 127 },
    // Where the pointer was last seen, in the page's CSS pixels; made the
    // window's pixels only when a key needs it.
    pointer: null,

    // One callback into the viewer. exit() ends the viewer by throwing
    // Emscripten's ExitStatus out of it: the viewer has ended, and the page
    // is told so.
    call: function(callback) {
      if (GLUT.ended) return;
      try {
        callback();
      } catch (e) {
        if (!e || e.name !== 'ExitStatus') throw e;
        GLUT.ended = true;
        window.removeEventListener('keydown', GLUT.onKeyDown, true);
        window.removeEventListener('pointermove', GLUT.onPointer, true);
        window.removeEventListener('pointerdown', GLUT.onPointer, true);
        if (Module['onEnded']) Module['onEnded'](e.status);
      }
    },

    // What GLUT makes of a key going down: [callback, code], or null for a
    // key it gives no callback (a dead key, or a character beyond Latin-1,
    // which an unsigned char cannot hold). With Ctrl a character from @ to
    // ~ is its control character, as X gives it.
    key: function(event) {
      var key = event.key;
      if (key in GLUT.special) return ['special', GLUT.special[key]];
      if (key in GLUT.modifiers) return ['special', GLUT.modifiers[key] + (event.location == 2 ? 1 : 0)];
      if (key in GLUT.characters) return ['keyboard', GLUT.characters[key]];
      if (key.length != 1) return null;
      var code = key.charCodeAt(0);
      if (code > 255) return null;
      if (event.ctrlKey && code >= 64 && code < 127) code &= 0x1f;
      return ['keyboard', code];
    },

    // Every key, the page's buttons' among them, comes here as a keydown.
    onKeyDown: function(event) {
      if (GLUT.ended || event.isComposing) return;
      var pressed = GLUT.key(event);
      if (!pressed) return;
      var x = 0;
      var y = 0;
      if (GLUT.pointer) {
        var canvas = Module['canvas'];
        var box = canvas.getBoundingClientRect();
        x = Math.floor((GLUT.pointer[0] - box.left) * canvas.width / (box.width || 1));
        y = Math.floor((GLUT.pointer[1] - box.top) * canvas.height / (box.height || 1));
      }
      if (pressed[0] == 'special') {
        if (GLUT.specialFunc) GLUT.call(function() { {{{ makeDynCall('viii', 'GLUT.specialFunc') }}}(pressed[1], x, y); });
      } else if (GLUT.keyboardFunc) {
        GLUT.call(function() { {{{ makeDynCall('viii', 'GLUT.keyboardFunc') }}}(pressed[1], x, y); });
      }
    },

    // The pointer's place over the page, kept as it comes; a key gives it
    // in the canvas's pixels (its drawing buffer's, the window's size to
    // the viewer), where the canvas is then.
    onPointer: function(event) {
      GLUT.pointer = [event.clientX, event.clientY];
    },

    // Setting a canvas's size, even to the size it has, makes its drawing
    // buffer anew: only a change is set.
    setCanvasSize: function(width, height) {
      var canvas = Module['canvas'];
      if (canvas.width != width) canvas.width = width;
      if (canvas.height != height) canvas.height = height;
    },

    requestFrame: function() {
      if (!GLUT.frameRequested && !GLUT.ended) {
        GLUT.frameRequested = true;
        requestAnimationFrame(GLUT.onFrame);
      }
    },

    onFrame: function() {
      GLUT.frameRequested = false;
      if (GLUT.redisplayPosted && GLUT.displayFunc) {
        GLUT.redisplayPosted = false;
        GLUT.call(function() { {{{ makeDynCall('v', 'GLUT.displayFunc') }}}(); });
      }
    }
  },

  glutInit__deps: ['$GLUT'],
  glutInit: function(argc, argv) {
    window.addEventListener('keydown', GLUT.onKeyDown, true);
    window.addEventListener('pointermove', GLUT.onPointer, true);
    window.addEventListener('pointerdown', GLUT.onPointer, true);
  },
  // Only the bits the viewer sets (app/window_setup.cpp): GLUT_DOUBLE,
  // which the browser's compositing gives anyway, and GLUT_DEPTH; GLUT_RGB
  // and GLUT_SINGLE are 0. Any other bit stops the viewer with the bits
  // named: a window without what was asked for would be worse.
  glutInitDisplayMode__deps: ['$GLUT'],
  glutInitDisplayMode: function(mode) {
    var other = (mode & ~(0x2 /* GLUT_DOUBLE */ | 0x10 /* GLUT_DEPTH */)) >>> 0;
    if (other) {
      throw new Error('glutInitDisplayMode: mode bits 0x' + other.toString(16).toUpperCase().padStart(4, '0') +
                      ' are not ones the web GLUT makes (web/library_glut.js)');
    }
  },
  glutInitWindowPosition: function(x, y) {},
  glutInitWindowSize__deps: ['$GLUT'],
  glutInitWindowSize: function(width, height) {
    // The page has laid its window out already; the size it was given
    // wins over the one asked for, as a window manager's does.
    var given = Module['windowSize'];
    GLUT.setCanvasSize(given ? given[0] : width, given ? given[1] : height);
  },
  glutCreateWindow__deps: ['$GLUT', '$VGL', 'glutReshapeWindow'],
  glutCreateWindow: function(title) {
    // A lost context given back (the page lets the browser do so) is built
    // up again, and the picture drawn again as it was: its size, the
    // viewer's state and our matrices are all kept.
    var canvas = Module['canvas'];
    canvas.addEventListener('webglcontextrestored', function() {
      VGL.setUp(VGL.gl);
      _glutReshapeWindow(canvas.width, canvas.height);
    });
    // The window's context is the one the page made its WebGL check with,
    // asked for with the attributes of GLUT_DOUBLE | GLUT_DEPTH (page.js),
    // the one display mode glutInitDisplayMode lets through.
    if (!VGL.gl) throw new Error('no WebGL context from the page');
    return 1;
  },
  glutDisplayFunc__deps: ['$GLUT'],
  glutDisplayFunc: function(func) { GLUT.displayFunc = func; },
  glutReshapeFunc__deps: ['$GLUT'],
  glutReshapeFunc: function(func) { GLUT.reshapeFunc = func; },
  glutKeyboardFunc__deps: ['$GLUT'],
  glutKeyboardFunc: function(func) { GLUT.keyboardFunc = func; },
  glutSpecialFunc__deps: ['$GLUT'],
  glutSpecialFunc: function(func) { GLUT.specialFunc = func; },
  glutPostRedisplay__deps: ['$GLUT'],
  glutPostRedisplay: function() {
    GLUT.redisplayPosted = true;
    GLUT.requestFrame();
  },
  glutSwapBuffers: function() {},
  glutReshapeWindow__deps: ['$GLUT', '$VGL', 'glutPostRedisplay'],
  glutReshapeWindow: function(width, height) {
    GLUT.setCanvasSize(width, height);
    // The viewer is told the size it gets: a browser may give a smaller
    // drawing buffer than asked for (none while the context is lost).
    var gl = VGL.gl;
    width = gl.drawingBufferWidth || width;
    height = gl.drawingBufferHeight || height;
    if (GLUT.reshapeFunc) GLUT.call(function() { {{{ makeDynCall('vii', 'GLUT.reshapeFunc') }}}(width, height); });
    _glutPostRedisplay();
  },
  glutMainLoop__deps: ['$GLUT', 'glutReshapeWindow'],
  glutMainLoop: function() {
    var canvas = Module['canvas'];
    _glutReshapeWindow(canvas.width, canvas.height);
    // The browser's event loop runs the callbacks from here on. GLUT's main
    // loop never returns, which Emscripten's GLUT makes so by throwing out
    // of main; an exception on the way to the first frame costs the start
    // about 2 ms, so this one returns, and main's return is kept from
    // ending anything (see GLUT's postset).
    GLUT.mainReturning = true;
    if (!VGL.modelViewLocation) VGL.useProgram();
  }
});
