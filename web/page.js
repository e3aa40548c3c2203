// The page's loader, inlined by the build into index.html before the
// viewer's module (velsidra.js, which only defines createVelsidra). It
// checks for WebGL on the page's own canvas with the attributes GLUT asks
// for, so that the viewer later gets that same context, as soon as the
// parser reaches it: the context takes the browser a while to make, and
// the module's script need not be read for it. Only with WebGL does it
// leave velsidraStart for the page's last script, which starts the module
// once it is there. It says on the page what state the viewer is in:
// <html data-state="loading|running|ended|no-webgl|failed">, with the
// message for people in #status. Opened from disk (file://) it works as
// served: it is one file and fetches nothing.
'use strict';
(function () {
  var root = document.documentElement;
  var canvas = document.getElementById('canvas');
  var status = document.getElementById('status');
  var help = document.getElementById('help');
  var buttons = document.querySelectorAll('#keys button');
  var frame = document.getElementById('frame');
  var again = document.getElementById('again');
  var lost = document.getElementById('lost');
  var viewer = null;
  // The largest side WebGL draws, in device pixels, once it is known.
  var most = 1e9;

  // A size in CSS pixels as the viewer takes it: whole, at least 1.
  function whole(width, height) {
    return [Math.max(1, Math.round(width)), Math.max(1, Math.round(height))];
  }

  // Where the viewer cannot run, or has ended, nothing waits for its first
  // frame.
  function show(state, message) {
    root.dataset.state = state;
    status.textContent = message;
    if (state !== 'loading' && state !== 'running') {
      delete root.dataset.words;
      delete root.dataset.sizing;
    }
  }

  // Esc is the viewer's one way to end, with status 1, as on the desktop:
  // said as the end it is meant to be. The focus, which a disabled button
  // would drop to the body, goes to the one thing left to press.
  function end(exitStatus) {
    viewer = null;
    show('ended', exitStatus === 1
      ? 'Esc ended the viewer, as it is meant to (exit status 1).'
      : 'The viewer has ended (exit status ' + exitStatus + ').');
    again.hidden = false;
    for (var i = 0; i < buttons.length; ++i) {
      buttons[i].disabled = true;
    }
    again.focus();
  }

  show('loading', '');
  // The words under or beside the picture wait for its first frame, which
  // they would hold back.
  root.dataset.words = 'later';
  // The canvas takes the frame's laid-out size before its context is made:
  // one drawing buffer, and a first frame drawn at the size it is shown at.
  // Only the frame is laid out for it: laying out the heading and the
  // buttons' labels would first find their fonts, each face a round trip to
  // the browser, and the frame's size does not depend on them. They come
  // back in the first animation frame, so they are laid out once the
  // viewer has drawn it and are shown with the first picture.
  root.dataset.sizing = '';
  var box = getComputedStyle(frame);
  var frameSize = whole(parseFloat(box.width), parseFloat(box.height));
  // The drawing buffer has the screen's own pixels: the frame's size times
  // the device pixel ratio, whole, and no larger than WebGL draws.
  function pixels() {
    var r = devicePixelRatio;
    return [Math.min(most, Math.round(frameSize[0] * r)), Math.min(most, Math.round(frameSize[1] * r))];
  }
  // Setting a canvas's size, even to the size it has, makes its drawing
  // buffer anew: only a change is set.
  function setSize(size) {
    if (canvas.width !== size[0]) canvas.width = size[0];
    if (canvas.height !== size[1]) canvas.height = size[1];
  }
  setSize(pixels());
  // GLUT_DOUBLE | GLUT_DEPTH: depth, no alpha, no stencil, no antialiasing.
  var gl = canvas.getContext('webgl', { antialias: false, depth: true, stencil: false, alpha: false });
  if (!gl) {
    show('no-webgl', 'This browser gives this page no WebGL, so the viewer cannot draw here.');
    return;
  }
  // Without this the browser never gives a lost context back; the viewer's
  // GLUT builds its own on it again once it is restored. Meanwhile the
  // frame says why the picture is gone (the browser shows a blank box or a
  // broken image), until the first frame drawn with the context back: the
  // one GLUT asks for on the restore, after this animation-frame callback.
  canvas.addEventListener('webglcontextlost', function (event) {
    event.preventDefault();
    lost.textContent = 'The browser has taken the picture away for now; it comes back by itself.';
  });
  canvas.addEventListener('webglcontextrestored', function () {
    requestAnimationFrame(function () { lost.textContent = ''; });
  });
  var dims = gl.getParameter(gl.MAX_VIEWPORT_DIMS);
  most = Math.min(gl.getParameter(gl.MAX_RENDERBUFFER_SIZE), dims[0], dims[1]);
  // The frame is kept to what WebGL draws, at this scale; a new scale is a
  // reshape: another screen's, which the media query sees, or the browser
  // zoom's, which resizes the window too.
  function rescale() {
    root.style.setProperty('--most', Math.floor(most / devicePixelRatio) + 'px');
    reshape();
  }
  function watch() {
    matchMedia('(resolution: ' + devicePixelRatio + 'dppx)').addEventListener('change', function () {
      rescale();
      watch();
    }, { once: true });
  }
  watch();
  addEventListener('resize', rescale);
  setSize(pixels());

  function failed(reason) {
    viewer = null;
    show('failed', 'The viewer could not start: ' + reason);
  }

  window.velsidraStart = function () {
    delete window.velsidraStart;
    if (typeof createVelsidra !== 'function') {
      show('failed', 'The viewer\'s module is missing from this page, so it cannot start.');
      return;
    }
    start();
  };

  // The factory compiles and starts the module before it returns (a
  // failure to compile throws). Emscripten 3.1.6 returns the module with a
  // promise of it as its `ready`; 3.1.69 the module itself, ready.
  function start() {
    var started;
    try {
      started = createVelsidra({
        canvas: canvas,
        windowSize: [canvas.width, canvas.height],
        preinitializedWebGLContext: gl,
        // The viewer's standard output: its help lines.
        print: function (line) { help.textContent += line + '\n'; },
        printErr: function (line) { console.error(line); },
        onEnded: end,
        onAbort: function (what) { failed(String(what)); }
      });
    } catch (error) {
      failed(error && error.message ? error.message : String(error));
      return;
    }
    function running(module) {
      if (root.dataset.state === 'loading') {
        viewer = module;
        show('running', '');
        reshape();
      }
    }
    if (started.ready && typeof started.ready.then === 'function') {
      started.ready.then(running, function (error) {
        failed(error && error.message ? error.message : String(error));
      });
    } else {
      running(started);
    }
  }

  // The viewer's keys (app/key_controls.cpp), by KeyboardEvent.key. GLUT
  // hands the viewer every key; while it runs, the page keeps these from
  // the browser, only without Ctrl, Alt or Meta (so the arrows do not
  // scroll it), and leaves every other key the browser's.
  var viewerKeys = ['ArrowLeft', 'ArrowUp', 'ArrowRight', 'ArrowDown', 'R', 'r', 'w', 'Escape'];
  addEventListener('keydown', function (event) {
    if (viewer && viewerKeys.indexOf(event.key) >= 0 &&
        !(event.ctrlKey || event.altKey || event.metaKey || event.isComposing)) {
      event.preventDefault();
    }
  });

  // A button presses the key its aria-keyshortcuts names ("Shift+R" is R,
  // "R" is r), as the keyboard does: a keydown and a keyup from the
  // button, which GLUT takes as it takes every key. It keeps the focus, so
  // a keyboard user can press it again.
  function buttonKey(button) {
    var parts = button.getAttribute('aria-keyshortcuts').split('+');
    var key = parts.pop();
    var shift = parts.indexOf('Shift') >= 0;
    return { key: key.length === 1 ? key[shift ? 'toUpperCase' : 'toLowerCase']() : key, shiftKey: shift,
             bubbles: true, cancelable: true };
  }
  for (var i = 0; i < buttons.length; ++i) {
    buttons[i].addEventListener('click', function (event) {
      var button = event.currentTarget;
      if (viewer) {
        var key = buttonKey(button);
        button.dispatchEvent(new KeyboardEvent('keydown', key));
        button.dispatchEvent(new KeyboardEvent('keyup', key));
      }
    });
  }

  again.addEventListener('click', function () { location.reload(); });

  // The user resizes the frame; the viewer gets the new size as a reshape,
  // and a size the frame took before the viewer ran, once it runs.
  function reshape() {
    var size = pixels();
    if (viewer && (size[0] !== canvas.width || size[1] !== canvas.height)) {
      viewer._velsidraResize(size[0], size[1]);
    }
  }
  // This callback comes before GLUT's, which draws; a task queued in the
  // first frame runs once it is handed on to be shown. The frame's bound
  // waits for it too, styled with what comes back then: the first size is
  // far below it.
  requestAnimationFrame(function () {
    delete root.dataset.sizing;
    rescale();
    setTimeout(function () { delete root.dataset.words; });
  });
  new ResizeObserver(function (entries) {
    var box = entries[entries.length - 1].contentRect;
    frameSize = whole(box.width, box.height);
    reshape();
  }).observe(frame);
})();
