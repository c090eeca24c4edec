#version 330 core
// Carbon theme: a woven carbon-fibre surface in the theme's greys, swept
// by a bright blue line of light and a softer grey glare.
uniform vec2 iResolution;
uniform float iTime;
out vec4 fragColor;

const vec3 BG = vec3(0x16, 0x16, 0x16) / 255.0;
const vec3 TRACK = vec3(0x26, 0x26, 0x26) / 255.0;
const vec3 TICK = vec3(0x39, 0x39, 0x39) / 255.0;
const vec3 BLUE = vec3(0x33, 0xb1, 0xff) / 255.0;
const vec3 SILVER = vec3(0xd0, 0xd0, 0xd0) / 255.0;

void main()
{
    vec2 px = gl_FragCoord.xy;
    float t = iTime;
    // Twill weave: tows of 12 px, alternating direction in a checker.
    vec2 cell = floor(px / 12.0);
    vec2 f = fract(px / 12.0);
    bool across = mod(cell.x + cell.y, 2.0) < 1.0;
    float grain = across ? 0.5 + 0.5 * sin(f.y * 3.1416) : 0.5 + 0.5 * sin(f.x * 3.1416);
    vec3 col = mix(BG, across ? TICK : TRACK, grain);

    vec2 uv = px / iResolution;
    float aspect = iResolution.x / iResolution.y;
    // Diagonal sweep of blue light crossing every few seconds.
    float s = uv.x * aspect + uv.y;
    float pos = mod(t * 0.9, aspect + 2.0) - 0.5;
    float line = smoothstep(0.12, 0.0, abs(s - pos));
    col = mix(col, BLUE, line);
    // A wide silver glare moving the other way.
    float pos2 = aspect + 1.0 - mod(t * 0.5, aspect + 2.0);
    float glare = smoothstep(0.5, 0.0, abs(s - pos2));
    col = mix(col, SILVER, glare * 0.45 * grain);
    fragColor = vec4(col, 1.0);
}
